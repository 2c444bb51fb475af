// Spelling out the class escapes for RE2, which reads them as ASCII.
#include "regex_pattern.hpp"

namespace zorv {

namespace {

constexpr std::string_view kWordClass = "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}";
constexpr std::string_view kSpaceClass =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// The members of a class escape, or empty for other escapes.
std::string_view class_members(char escape) {
    switch (escape) {
        case 'd': case 'D': return "\\p{Nd}";
        case 'w': case 'W': return kWordClass;
        case 's': case 'S': return kSpaceClass;
        default: return {};
    }
}

// A class escape outside a bracket class becomes one; inside, its members.
void append_class_escape(std::string& out, char escape, bool in_class) {
    bool negated = escape >= 'A' && escape <= 'Z';
    if (in_class) {
        if (negated) {
            out.push_back('\\');
            out.push_back(escape);
        } else {
            out.append(class_members(escape));
        }
        return;
    }
    out.append(negated ? "[^" : "[");
    out.append(class_members(escape));
    out.push_back(']');
}

}  // namespace

// Copies the pattern, spelling out the class escapes outside \Q...\E.
std::string unicode_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool in_class = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            char escape = pattern[++i];
            if (!class_members(escape).empty()) {
                append_class_escape(out, escape, in_class);
            } else if (escape == 'Q') {
                // Literal text up to \E is copied untouched.
                size_t end = pattern.find("\\E", i + 1);
                size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
                out.append("\\");
                out.append(pattern.substr(i, stop - i));
                i = stop - 1;
            } else {
                out.push_back('\\');
                out.push_back(escape);
            }
            continue;
        }
        out.push_back(c);
        if (!in_class && c == '[') {
            in_class = true;
            // A "]" first in the class (after an optional "^") is a member.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
        } else if (in_class && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            size_t end = pattern.find(":]", i + 2);
            if (end != std::string_view::npos) {
                out.append(pattern.substr(i + 1, end + 1 - i));
                i = end + 1;
            }
        } else if (in_class && c == ']') {
            in_class = false;
        }
    }
    return out;
}

}  // namespace zorv
