// Inlay hints from the first token of a literal initialiser.
#include "source_tools/lsp_server/inlay_hints.hpp"

#include "source_tools/lsp_server/document_symbols.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"
#include "parser/lexer.hpp"

namespace zorv {

namespace {

// Judges an initialiser by its first token alone, and null means no hint. A bracket or brace
// stands for an array or dict, and "func" for a function value; anything else, such as a name, a
// minus sign or an opening parenthesis, gives null.
const char* literal_type_name(const Token& token) {
    switch (token.kind) {
        case TokenKind::Int: return "int";
        case TokenKind::Float: return "float";
        case TokenKind::String:
        case TokenKind::InterpolatedString: return "string";
        case TokenKind::Bool: return "bool";
        case TokenKind::Punctuation: return token.punct == '[' ? "array" : token.punct == '{' ? "dict" : nullptr;
        case TokenKind::Keyword: return token.text == "func" ? "function" : nullptr;
        default: return nullptr;
    }
}

}  // namespace

LspJson inlay_hints(std::string_view text) {
    LspJson hints = LspJson::array();
    LexResult lexed = tokenize(text, std::nullopt);
    if (!lexed.errors.empty() || lexed.unlisted_errors != 0) return hints;
    LineTable table = build_line_table(text);
    const std::vector<Token>& tokens = lexed.tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Named functions are declarations too, but they have no initialiser to label.
        if (tokens[i].is_keyword("func")) continue;
        uint8_t kind = 0;
        const Token* name = declared_name_token(tokens, i, kind);
        if (name == nullptr) continue;
        size_t name_index = static_cast<size_t>(name - tokens.data());
        // For "let x := 5" the name has index 1, the operator 2 and the literal 3, so two more
        // tokens must exist after the name.
        if (name_index + 2 >= tokens.size() || !tokens[name_index + 1].is_operator(":=")) continue;
        const char* type_name = literal_type_name(tokens[name_index + 2]);
        if (type_name == nullptr) continue;
        // Token lines count from 1 and protocol lines from 0; the test keeps a line of 0 from
        // wrapping round.
        uint64_t line = name->line == 0 ? 0 : name->line - 1;
        LspJson position = lsp_position_json(line, utf16_column(table, name->line, name->column));
        // The protocol's kind 1 marks a type hint.
        hints.push_back(LspJson{{"kind", 1}, {"label", std::string(": ") + type_name}, {"position", std::move(position)}});
    }
    return hints;
}

}  // namespace zorv
