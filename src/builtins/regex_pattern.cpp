// Spelling out the class escapes for RE2, which reads them as ASCII.
#include "builtins/regex_pattern.hpp"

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

// Copies the escape at pattern[i] (a backslash) and returns the index of
// its last byte. Class escapes are spelled out; \Q...\E is copied whole.
size_t copy_escape(std::string& out, std::string_view pattern, size_t i, bool in_class) {
    char escape = pattern[i + 1];
    if (!class_members(escape).empty()) {
        append_class_escape(out, escape, in_class);
        return i + 1;
    }
    if (escape == 'Q') {
        size_t end = pattern.find("\\E", i + 2);
        size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(i, stop - i));
        return stop - 1;
    }
    out.append(pattern.substr(i, 2));
    return i + 1;
}

// Whether pattern[i] opens a group named in the "(?<name>" form, which the
// engine reads only as "(?P<name>"; "(?<=" and "(?<!" are look-behind.
bool opens_angle_named_group(std::string_view pattern, size_t i) {
    if (pattern.substr(i, 3) != "(?<" || i + 3 >= pattern.size()) return false;
    char first = pattern[i + 3];
    return first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

}  // namespace

// Copies the pattern, spelling out the class escapes outside \Q...\E and
// the "(?<name>" groups.
std::string unicode_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool in_class = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            i = copy_escape(out, pattern, i, in_class);
        } else if (!in_class && opens_angle_named_group(pattern, i)) {
            out.append("(?P<");
            i += 2;
        } else if (!in_class && c == '[') {
            out.push_back(c);
            in_class = true;
            // A "]" first in the class (after an optional "^") is a member.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
        } else if (in_class && c == '[' && pattern.substr(i + 1, 1) == ":" &&
                   pattern.find(":]", i + 2) != std::string_view::npos) {
            size_t end = pattern.find(":]", i + 2);
            out.append(pattern.substr(i, end + 2 - i));
            i = end + 1;
        } else {
            out.push_back(c);
            if (in_class && c == ']') in_class = false;
        }
    }
    return out;
}

}  // namespace zorv
