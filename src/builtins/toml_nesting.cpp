// An upper bound on how deeply a TOML text nests, found before the parser
// runs: the parser recurses once per level of dotted keys and inline
// values and has no limit on dotted keys, so a hostile document could
// exhaust the stack.
#include <vector>

#include "builtins/toml_nesting.hpp"

namespace zorv {
namespace {

// Index just past the string that starts at i (basic, literal, or either
// multi-line form); the end of the text when it is not closed.
size_t skip_string(std::string_view text, size_t i) {
    char quote = text[i];
    std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    bool multi_line = text.substr(i, 3) == triple;
    size_t j = i + (multi_line ? 3 : 1);
    while (j < text.size()) {
        char c = text[j];
        if (c == '\\' && quote == '"') {
            j += 2;
            continue;
        }
        if (c == quote) {
            if (!multi_line) return j + 1;
            if (text.substr(j, 3) == triple) {
                j += 3;
                while (j < text.size() && text[j] == quote) ++j;  // up to two quotes may end the content
                return j;
            }
        }
        if (c == '\n' && !multi_line) return j;
        ++j;
    }
    return text.size();
}

}  // namespace

size_t toml_nesting_bound(std::string_view text, size_t limit) {
    // Per open bracket, the dotted-key segments seen at that level since
    // its last key began (numbers with a point count too, which only makes
    // the bound larger); the base level is the table of the last header.
    std::vector<size_t> levels;
    size_t base_dots = 0;
    size_t header_depth = 0;
    size_t open_sum = 0;  // sum of the entries of levels
    bool line_start = true;
    bool in_header = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            i = skip_string(text, i);
            line_start = false;
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        switch (c) {
            case '\n':
                if (levels.empty()) base_dots = 0;
                line_start = true;
                ++i;
                continue;
            case ' ':
            case '\t':
            case '\r': ++i; continue;
            case '[':
            case '{':
                if (levels.empty() && line_start && c == '[') {
                    in_header = true;
                    header_depth = 0;
                }
                levels.push_back(0);
                break;
            case ']':
            case '}':
                if (!levels.empty()) {
                    open_sum -= levels.back();
                    levels.pop_back();
                }
                if (levels.empty() && in_header) {
                    in_header = false;
                    header_depth = base_dots + 2;  // the path, and an array of tables
                    base_dots = 0;
                }
                break;
            case '.':
                if (levels.empty() || in_header) {
                    ++base_dots;
                } else {
                    ++levels.back();
                    ++open_sum;
                }
                break;
            case ',':
                if (!levels.empty() && !in_header) {
                    open_sum -= levels.back();
                    levels.back() = 0;
                }
                break;
            default: break;
        }
        line_start = false;
        size_t bound = header_depth + base_dots + levels.size() + open_sum + 1;
        if (bound > limit) return bound;
        ++i;
    }
    return 0;
}

}  // namespace zorv
