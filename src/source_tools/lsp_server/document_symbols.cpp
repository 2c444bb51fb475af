// The declared-symbol collector of the language server.
#include "source_tools/lsp_server/document_symbols.hpp"

#include "parser/lexer.hpp"
#include "support/text_chars.hpp"

namespace zorv {

// Looks at most two tokens past the keyword and returns a pointer into `tokens`, valid only while
// that vector is unchanged. `kind` may be set even when the result is null, so callers read it
// only after checking the pointer.
const Token* declared_name_token(const std::vector<Token>& tokens, size_t i, uint8_t& kind) {
    const Token& keyword = tokens[i];
    if (keyword.kind != TokenKind::Keyword) return nullptr;
    auto at = [&](size_t k) -> const Token* { return k < tokens.size() ? &tokens[k] : nullptr; };
    const Token* candidate = nullptr;
    if (keyword.text == "func") {
        kind = kSymbolKindFunction;
        candidate = at(i + 1);
    } else if (keyword.text == "let") {
        kind = kSymbolKindVariable;
        candidate = at(i + 1);
        // In "let mut x" the name sits at i + 2; in "let x" it sits at i + 1.
        if (candidate != nullptr && candidate->is_keyword("mut")) candidate = at(i + 2);
    } else if (keyword.text == "mut") {
        // A "let mut" has already declared its name at the "let".
        if (i > 0 && tokens[i - 1].is_keyword("let")) return nullptr;
        kind = kSymbolKindVariable;
        candidate = at(i + 1);
    } else if (keyword.text == "const") {
        kind = kSymbolKindVariable;
        candidate = at(i + 1);
    }
    // This also drops a nameless "func (", a keyword at the end of the list, and keywords that
    // declare nothing.
    if (candidate == nullptr || candidate->kind != TokenKind::Identifier) return nullptr;
    return candidate;
}

std::vector<SymbolRecord> collect_document_symbols(std::string_view text) {
    LexResult lexed = tokenize(text, std::nullopt);
    std::vector<SymbolRecord> symbols;
    // Errors may be counted without being listed, so both places must be clear before the tokens
    // are used.
    if (!lexed.errors.empty() || lexed.unlisted_errors != 0) return symbols;
    for (size_t i = 0; i < lexed.tokens.size(); ++i) {
        uint8_t kind = 0;
        const Token* name = declared_name_token(lexed.tokens, i, kind);
        if (name == nullptr) continue;
        uint64_t length = count_chars_in(name->text);
        // The token's column lies just past the name: column 8 and length 3 give a start of 5. A
        // length that reaches the column would make the unsigned start zero or wrap round, so such
        // a name is left out.
        if (length >= name->column) continue;
        symbols.push_back({std::string(name->text.view()), name->line, name->column - length, length, kind});
    }
    return symbols;
}

}  // namespace zorv
