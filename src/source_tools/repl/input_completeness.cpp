/*
 * Decides whether typed text can run or needs more lines. The trimmed text goes character by
 * character through a small scanner that counts brackets and ignores those in strings and
 * comments; its final state is the answer.
 */
#include "source_tools/repl/input_completeness.hpp"

#include <cstdint>

#include "builtins/numbers.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

struct BracketScan {
    int64_t parens = 0;
    int64_t brackets = 0;
    int64_t braces = 0;
    bool in_string = false;
    bool escape_next = false;
    bool in_comment = false;

    void step(uint32_t c) {
        if (in_comment) {
            if (c == '\n') in_comment = false;
            return;
        }
        // Must come before the quote test, or an escaped quote would close the string.
        if (escape_next) {
            escape_next = false;
            return;
        }
        if (c == '"') {
            in_string = !in_string;
            return;
        }
        if (in_string) {
            if (c == '\\') escape_next = true;
            return;
        }
        switch (c) {
            case '#': in_comment = true; break;
            case '(': ++parens; break;
            case ')': --parens; break;
            case '[': ++brackets; break;
            case ']': --brackets; break;
            case '{': ++braces; break;
            case '}': --braces; break;
            default: break;
        }
    }

    // Each kind is counted apart, so "([)]" passes, while a lone ")" leaves parens at -1 and
    // fails.
    bool balanced() const { return parens == 0 && brackets == 0 && braces == 0 && !in_string; }
};

}  // namespace

bool is_input_complete(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty()) return true;
    // Trimming came first, so spaces after the backslash do not matter.
    if (t.back() == '\\') return false;
    BracketScan scan;
    for (size_t i = 0; i < t.size();) scan.step(next_char(t, i));
    return scan.balanced();
}

}  // namespace zorv
