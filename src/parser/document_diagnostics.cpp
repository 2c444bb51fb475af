// The editor diagnostics of one document.
#include "parser/document_diagnostics.hpp"

#include <algorithm>
#include <unordered_map>

#include "source_tools/lsp_server/document_analysis.hpp"
#include "parser/parse_diagnostics.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// Shared by the delimiter and type-argument checks, so their findings have the same code and
// severity and differ in text and position. The fields not set here keep their defaults.
Diagnostic lsp_finding(std::string message, uint64_t line, uint64_t column) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVLSP001";
    diagnostic.message = std::move(message);
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.severity = DiagnosticSeverity::Error;
    diagnostic.subsystem = DiagnosticSubsystem::Lsp;
    return diagnostic;
}

// The editor shows the error's title before its text, and no help line.
Diagnostic lexical_finding(const LexError& error) {
    Diagnostic diagnostic = lex_error_diagnostic(error);
    // Starting from the shared conversion and replacing just the message and help keeps the other
    // fields as lex_error_diagnostic filled them.
    diagnostic.message = std::string(lex_error_title(error.kind)) + ": " + error.message;
    diagnostic.help.reset();
    return diagnostic;
}

// Three independent stacks: a closer only ever pops its own kind.
void check_delimiters(const std::vector<Token>& tokens, std::vector<Diagnostic>& out) {
    struct Opening {
        uint64_t line, column;
    };
    // Because the stacks do not interact, "([)]" gives no finding: each closer meets an opener of
    // its own kind. "(]" gives two, an unmatched ']' and an unclosed '('.
    std::vector<Opening> parens, brackets, braces;
    // Pops the most recent opener, so for "(()" the inner one is matched and the outer one is left
    // to be reported. An unmatched closer is reported at its own position and leaves the stacks as
    // they were.
    auto close = [&](std::vector<Opening>& stack, const Token& token, const char* message) {
        if (stack.empty()) {
            out.push_back(lsp_finding(message, token.line, token.column));
        } else {
            stack.pop_back();
        }
    };
    for (const Token& token : tokens) {
        if (token.kind != TokenKind::Punctuation) continue;
        switch (token.punct) {
            case '(': parens.push_back({token.line, token.column}); break;
            case '[': brackets.push_back({token.line, token.column}); break;
            case '{': braces.push_back({token.line, token.column}); break;
            case ')': close(parens, token, "Unmatched closing parenthesis ')'"); break;
            case ']': close(brackets, token, "Unmatched closing bracket ']'"); break;
            case '}': close(braces, token, "Unmatched closing brace '}'"); break;
            default: break;
        }
    }
    // Whatever is left on a stack met no closer. The order of these three loops matters only for
    // equal positions, since collect_diagnostics sorts the findings later.
    for (const Opening& open : braces) out.push_back(lsp_finding("Unclosed opening brace '{'", open.line, open.column));
    for (const Opening& open : parens) {
        out.push_back(lsp_finding("Unclosed opening parenthesis '('", open.line, open.column));
    }
    for (const Opening& open : brackets) {
        out.push_back(lsp_finding("Unclosed opening bracket '['", open.line, open.column));
    }
}

// Option<...> and Result<..., ...>: the list must close, and a Result needs
// a comma at its own depth. Each scan ends at its list's closing '>'.
void check_type_arguments(const std::vector<Token>& tokens, std::vector<Diagnostic>& out) {
    // Written as i + 1 < size because size() - 1 would wrap around for an empty token list. It
    // also makes the look at tokens[i + 1] valid.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& name = tokens[i];
        if (name.kind != TokenKind::Identifier && name.kind != TokenKind::Keyword) continue;
        bool is_result = name.text == "Result";
        if (!is_result && name.text != "Option") continue;
        if (!tokens[i + 1].is_operator("<")) continue;
        // Starts at 1 because the '<' after the name is already consumed. In Result<Option<A>, B>
        // the inner '<' raises it to 2, the inner '>' brings it back to 1, the comma then counts,
        // and the last '>' closes the list.
        uint64_t depth = 1;
        bool closed = false, comma = false;
        for (size_t k = i + 2; k < tokens.size(); ++k) {
            const Token& token = tokens[k];
            if (token.is_operator(">")) {
                if (depth == 1) {
                    closed = true;
                    break;
                }
                --depth;
            } else if (token.is_operator("<")) {
                ++depth;
            } else if (depth == 1 && token.is_punct(',')) {
                // A comma at a greater depth belongs to a nested list, so Result<Option<A, B>> is
                // still reported as lacking its own.
                comma = true;
            }
        }
        // At most one finding per name: a Result that lacks both the comma and the '>' is reported
        // for the comma. The outer loop then moves on by one token, so nested Option and Result
        // lists get their own check.
        if (is_result && !comma) {
            out.push_back(lsp_finding("Expected ',' in Result<T, E> type", name.line, name.column));
        } else if (!closed) {
            out.push_back(lsp_finding(is_result ? "Expected '>' in Result<T, E> type" : "Expected '>' in Option<T> type",
                                      name.line, name.column));
        }
    }
}

// The names a message quotes between single quotes, in order.
std::vector<std::string_view> quoted_names(std::string_view message) {
    // The returned views point into message, which has to outlive them.
    std::vector<std::string_view> names;
    size_t start = 0;
    bool inside = false;
    // Runs one step past the end so the end of the text acts like a quote, but the size test below
    // keeps an unclosed last quote from producing a name. "'a' has no 'bc'" yields a and bc.
    for (size_t i = 0; i <= message.size(); ++i) {
        if (i == message.size() || message[i] == '\'') {
            if (inside && i < message.size()) names.push_back(message.substr(start, i - start));
            inside = !inside;
            start = i + 1;
        }
    }
    return names;
}

// The last identifier token of each name, built on first use: warnings
// without a position are placed there.
class LastIdentifiers {
public:
    explicit LastIdentifiers(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token* find(std::string_view name) {
        if (!built_) {
            for (const Token& token : tokens_) {
                // A later token overwrites an earlier one, which is what leaves the last
                // occurrence in the map.
                if (token.kind == TokenKind::Identifier) last_[token.text.view()] = &token;
            }
            built_ = true;
        }
        auto found = last_.find(name);
        return found == last_.end() ? nullptr : found->second;
    }

private:
    // Borrowed, and the map's keys and pointers refer to these tokens as well, so the vector must
    // stay alive and unchanged while this object is in use.
    const std::vector<Token>& tokens_;
    std::unordered_map<std::string_view, const Token*> last_;
    bool built_ = false;
};

Diagnostic type_finding(const Diagnostic& warning, LastIdentifiers& identifiers) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVLSP002";
    diagnostic.message = warning.message;
    diagnostic.help = warning.help;
    diagnostic.file = warning.file;
    diagnostic.severity = DiagnosticSeverity::Warning;
    diagnostic.subsystem = DiagnosticSubsystem::Lsp;
    // Zero in either field counts as having no position, and the search by name below takes over.
    if (warning.line != 0 && warning.column != 0) {
        diagnostic.line = warning.line;
        diagnostic.column = warning.column;
        return diagnostic;
    }
    // The fallback when the message quotes no name that occurs as an identifier token.
    diagnostic.line = 1;
    diagnostic.column = 1;
    std::vector<std::string_view> names = quoted_names(warning.message);
    // Tries the last quoted name first and moves towards the front until one is found among the
    // tokens.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const Token* token = identifiers.find(*name);
        if (token == nullptr) continue;
        uint64_t length = count_chars_in(*name);
        diagnostic.line = std::max<uint64_t>(token->line, 1);
        // Steps back by the name's length in characters, not bytes: column 9 with a five-character
        // name gives 4. The comparison comes first because the values are unsigned, so column 3
        // with that name gives 1 and does not wrap.
        diagnostic.column = token->column > length ? std::max<uint64_t>(token->column - length, 1) : 1;
        return diagnostic;
    }
    return diagnostic;
}

}  // namespace

std::vector<Diagnostic> collect_diagnostics(const DiagnosticSources& sources) {
    std::vector<Diagnostic> out;
    for (const LexError& error : sources.lexical_errors) out.push_back(lexical_finding(error));
    for (const SyntaxError& error : sources.parse_errors) out.push_back(parse_error_diagnostic(error, std::nullopt));
    check_delimiters(sources.tokens, out);
    check_type_arguments(sources.tokens, out);
    // One index serves all the warnings, so the tokens are scanned at most once per call, and not
    // at all when every warning has a position.
    LastIdentifiers identifiers(sources.tokens);
    for (const Diagnostic& warning : sources.type_warnings) out.push_back(type_finding(warning, identifiers));
    // Stability settles ties: findings at the same line and column stay in the order collected
    // above, lexical errors first and type warnings last.
    std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return out;
}

std::vector<Diagnostic> collect_document_diagnostics(const DocumentAnalysis& analysis) {
    return collect_diagnostics(
        DiagnosticSources{analysis.tokens, analysis.lexical_errors, analysis.parse_errors, analysis.type_warnings});
}

std::vector<Diagnostic> document_diagnostics(std::string_view source) {
    // Held in a named local so the workspace lives until collection is done. The findings are
    // returned by value.
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    return collect_document_diagnostics(*analyse_source_text(std::string(source), *workspace));
}

}  // namespace zorv
