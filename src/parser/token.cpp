// Codes, titles and the debug form of tokens.
#include "parser/token.hpp"

#include <array>

#include "support/debug_form.hpp"

namespace zorv {
namespace {

// The value of a LexErrorKind is the index here, so the titles must stay in the order of the
// enumerators. A kind added in the middle of the enum needs its title in the same place, or later
// kinds show the wrong one.
constexpr std::array<const char*, 10> lex_error_titles = {
    "Invalid character",
    "Null byte",
    "Unterminated string",
    "Unterminated comment",
    "Invalid escape sequence",
    "Numeric literal overflow",
    "Malformed numeric literal",
    "Identifier too long",
    "String literal too long",
    "Numeric literal too long",
};

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    append_debug_escaped(out, text, '"');
    out += '"';
}

const char* kind_name(TokenKind kind) {
    switch (kind) {
        case TokenKind::Identifier: return "Identifier";
        case TokenKind::Int: return "Int";
        case TokenKind::Float: return "Float";
        case TokenKind::String: return "String";
        case TokenKind::InterpolatedString: return "InterpolatedString";
        case TokenKind::Bool: return "Bool";
        case TokenKind::Operator: return "Operator";
        case TokenKind::Punctuation: return "Punctuation";
        case TokenKind::Keyword: return "Keyword";
        case TokenKind::Eof: return "Eof";
    }
    // Reached only by a value that matches no enumerator; without a default case, the compiler can
    // still warn when a new kind lacks a name.
    return "Eof";
}

// The payload inside the parentheses of a token's debug form.
void append_payload(std::string& out, const Token& token) {
    switch (token.kind) {
        case TokenKind::Identifier:
        case TokenKind::String:
        case TokenKind::Operator:
        case TokenKind::Keyword: append_quoted(out, token.text); break;
        case TokenKind::Int: out += std::to_string(token.int_value); break;
        case TokenKind::Float: out += debug_float(token.float_value); break;
        case TokenKind::Bool: out += token.bool_value ? "true" : "false"; break;
        case TokenKind::Punctuation:
            out += '\'';
            // Views the token's single character in place, with an explicit length because no
            // terminator follows it.
            append_debug_escaped(out, std::string_view(&token.punct, 1), '\'');
            out += '\'';
            break;
        case TokenKind::InterpolatedString:
            out += '[';
            for (size_t i = 0; i < token.parts.size(); ++i) {
                const StringPart& part = token.parts[i];
                // A text part a followed by an expression part b comes out as [Text("a"),
                // Expression("b")].
                if (i > 0) out += ", ";
                out += part.kind == StringPart::Kind::Text ? "Text(" : "Expression(";
                append_quoted(out, part.text);
                out += ')';
            }
            out += ']';
            break;
        case TokenKind::Eof: break;
    }
}

}  // namespace

std::string lex_error_code(LexErrorKind kind) {
    // Kinds count from 0 but codes from 1, so InvalidCharacter becomes 1 and NumberTooLong becomes
    // 10.
    const unsigned number = static_cast<unsigned>(kind) + 1;
    std::string code = "ZORVLEX000";
    // Overwrites the three zeros after the seven-letter prefix. For 10 the digits are 0, 1 and 0,
    // giving ZORVLEX010. The kind is one byte wide, so the number is at most 256 and fits.
    code[7] = static_cast<char>('0' + number / 100);
    code[8] = static_cast<char>('0' + number / 10 % 10);
    code[9] = static_cast<char>('0' + number % 10);
    return code;
}

const char* lex_error_title(LexErrorKind kind) {
    const size_t index = static_cast<size_t>(kind);
    // A value past the table gets the general title instead of an out-of-range read.
    return index < lex_error_titles.size() ? lex_error_titles[index] : "Lexical error";
}

std::string token_kind_debug(const Token& token) {
    std::string out = kind_name(token.kind);
    // Eof carries no payload, so its form has no parentheses.
    if (token.kind == TokenKind::Eof) return out;
    out += '(';
    append_payload(out, token);
    out += ')';
    return out;
}

}  // namespace zorv
