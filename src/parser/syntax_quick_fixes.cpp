// Quick fixes for delimiter diagnostics.
#include "parser/syntax_quick_fixes.hpp"

#include "parser/document_diagnostics.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// Turns delimiter diagnostics into suggested edits by searching each message for the trigger texts
// of a fixed table. A diagnostic yields at most one fix, and fixes keep the order of the
// diagnostics. Removals reuse the diagnostic's own column, while insertions go to the end of its
// line, found through a list of line offsets. The source passed in must be the text the
// diagnostics came from, or the positions will not fit.
struct FixRule {
    // Matched as a case-sensitive substring of the message, so rewording a diagnostic silently
    // disables its fix.
    const char* trigger;
    const char* title;
    const char* kind;
    const char* replacement;
    const char* description;
    bool removes;
};

constexpr FixRule kFixRules[] = {
    {"Unmatched closing brace '}'", "Remove unmatched closing brace", "quickfix.syntax.remove_unmatched_brace", "",
     "Delete the unmatched closing brace token.", true},
    {"Unclosed opening brace '{'", "Insert missing closing brace", "quickfix.syntax.insert_closing_brace", "}",
     "Insert a closing brace to balance the opening brace.", false},
    {"Unclosed opening parenthesis '('", "Insert missing closing parenthesis",
     "quickfix.syntax.insert_closing_parenthesis", ")",
     "Insert a closing parenthesis to balance the opening parenthesis.", false},
    {"Unclosed opening bracket '['", "Insert missing closing bracket", "quickfix.syntax.insert_closing_bracket", "]",
     "Insert a closing bracket to balance the opening bracket.", false},
};

// Start offsets of the source's lines: split at line feeds, no empty line
// after a final line feed.
std::vector<size_t> line_starts(std::string_view source) {
    std::vector<size_t> starts;
    size_t start = 0;
    // For "a\nb" this stores 0 and 2; for "a\n" only 0, because start then equals the size. An
    // empty source gives no lines.
    while (start < source.size()) {
        starts.push_back(start);
        size_t feed = source.find('\n', start);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return starts;
}

// Characters of 1-based line `line` plus 1, without its line ending; 1 for
// a line that does not exist.
uint64_t end_of_line_column(std::string_view source, const std::vector<size_t>& starts, uint64_t line) {
    // Zero must be rejected before line - 1, which would wrap around.
    if (line == 0 || line > starts.size()) return 1;
    size_t start = starts[line - 1];
    size_t feed = source.find('\n', start);
    std::string_view text = source.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // Keeps an insertion ahead of a CRLF ending: "ab\r\n" gives column 3, not 4.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return count_chars_in(text) + 1;
}

}  // namespace

std::vector<QuickFix> quick_fixes_for(std::string_view source, const std::vector<Diagnostic>& diagnostics) {
    std::vector<QuickFix> fixes;
    std::vector<size_t> starts;
    bool have_starts = false;
    for (const Diagnostic& diagnostic : diagnostics) {
        for (const FixRule& rule : kFixRules) {
            if (diagnostic.message.find(rule.trigger) == std::string::npos) continue;
            QuickFix fix{rule.title, rule.kind, rule.replacement, rule.description, diagnostic.line, 0, 0};
            if (rule.removes) {
                fix.column = diagnostic.column;
                fix.length = 1;
            } else {
                // Built on the first insertion and shared by later ones. The flag is separate
                // because an empty list is a valid result for an empty source.
                if (!have_starts) starts = line_starts(source), have_starts = true;
                fix.column = end_of_line_column(source, starts, diagnostic.line);
            }
            fixes.push_back(std::move(fix));
            // The first matching rule wins, so table order matters if a message contains several
            // triggers.
            break;
        }
    }
    return fixes;
}

std::vector<QuickFix> syntax_quick_fixes(std::string_view source) {
    return quick_fixes_for(source, document_diagnostics(source));
}

}  // namespace zorv
