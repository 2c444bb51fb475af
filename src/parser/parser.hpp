#pragma once
// The parser: a hand-written top-down parser over a token cursor. It never
// stops at the first error; errors accumulate and the program loop
// resynchronises. Core machinery lives in parser.cpp, the expression grammar
// in parser_expressions.cpp, statements and patterns in parser_statements.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "parser/ast.hpp"
#include "parser/token.hpp"

namespace zorv {

// A place in the source: 1-based line and column (in characters), 0 when
// unknown. Spans never name a file, so a point is just these two numbers.
struct SourcePoint {
    uint64_t line = 0;
    uint64_t column = 0;
    bool operator==(const SourcePoint&) const = default;
};

struct SourceSpan {
    SourcePoint start;
    SourcePoint end;
    uint64_t start_offset = 0;
    uint64_t end_offset = 0;
    bool operator==(const SourceSpan&) const = default;
};

struct SyntaxError {
    std::string message;
    SourceSpan span;
    uint64_t line = 0;
    uint64_t column = 0;
    bool operator==(const SyntaxError&) const = default;
};

struct SyntaxSpan {
    SourceSpan span;
    uint8_t kind = 0;  // 0 statement, 1 expression
    bool operator==(const SyntaxSpan&) const = default;
};

struct ParsedProgram {
    StmtList statements;
    std::vector<SyntaxError> errors;
    std::vector<SyntaxSpan> spans;
};

struct ParserState {
    std::vector<Token> tokens;
    std::vector<SyntaxError> errors;
    std::vector<SyntaxSpan> spans;
    uint64_t pos = 0;
    uint64_t expr_depth = 0;
    uint64_t block_depth = 0;
    uint64_t max_expr_depth = 256;
    uint64_t max_block_depth = 128;
    uint64_t max_literal_items = 4096;
    // Chains are loops in the parser but build trees as deep as they are
    // long, so every consumer of the tree would recurse that deep. Link height
    // (the most operator applications and postfix suffixes on any root-to-leaf
    // path) of the expressions completed so far, measured from the point where
    // an enclosing routine last reset it; no tree may grow taller than
    // max_chain_depth links, nested functions and interpolations included.
    uint64_t chain_depth = 0;
    uint64_t max_chain_depth = 4096;

    static ParserState make(std::vector<Token> tokens);
};

// ---- core (parser.cpp) -----------------------------------------------------

// The shared Eof token seen at and past the end of the token list, so that
// reading ahead is always safe.
const Token& eof_token();
// Inline: every grammar routine looks at the cursor several times per token.
inline const Token& current_token(const ParserState& p) {
    return p.pos < p.tokens.size() ? p.tokens[p.pos] : eof_token();
}
inline const Token& peek_token(const ParserState& p, uint64_t ahead) {
    return ahead < p.tokens.size() && p.pos < p.tokens.size() - ahead ? p.tokens[p.pos + ahead]
                                                                       : eof_token();
}
SourceSpan span_at(const ParserState& p, uint64_t index);
void record_error(ParserState& p, std::string message);
bool expect_punct(ParserState& p, char c, std::string_view context);
bool expect_keyword(ParserState& p, std::string_view word, std::string_view context);
bool expect_assign_op(ParserState& p, std::string_view context);
std::optional<std::string> peek_assign_op(const ParserState& p);
void record_span(ParserState& p, uint8_t kind, uint64_t first, uint64_t end);

// Expression-depth guard: enter returns false (having recorded the message
// and undone its increment) when the limit is exceeded; leave undoes it.
bool enter_expr_depth(ParserState& p, std::string_view construct);
void leave_expr_depth(ParserState& p);

std::optional<StmtList> parse_block_body(ParserState& p, std::string_view block_name,
                                         std::string_view closing_context);
std::optional<Type> parse_type(ParserState& p);
std::optional<Type> parse_option_type(ParserState& p);
std::optional<Type> parse_result_type(ParserState& p);
std::optional<Type> parse_type_annotation(ParserState& p);

// ---- expressions (parser_expressions.cpp) ----------------------------------

std::optional<Expr> parse_expression(ParserState& p);
std::optional<Expr> parse_pipe(ParserState& p);
std::optional<Expr> parse_unary(ParserState& p);
std::optional<Expr> parse_postfix(ParserState& p);
std::optional<Expr> parse_primary(ParserState& p);
std::optional<Expr> parse_function_expression(ParserState& p, bool is_async);

// ---- internal to the expression grammar --------------------------------------

// Records the chain-bound message and answers false when a link of the given
// height would exceed max_chain_depth.
bool enter_chain_link(ParserState& p, uint64_t height);
// The keyword types int, float, string and bool: consumed when current,
// else nothing, recording nothing. Return types after "->" take only these.
std::optional<Type> parse_keyword_type(ParserState& p);

// ---- statements (parser_statements.cpp) ------------------------------------

ParsedProgram parse_program(ParserState& p);
StmtList parse_module_source(ParserState& p);
std::optional<Stmt> parse_statement(ParserState& p);
std::optional<Pattern> parse_pattern(ParserState& p);
std::optional<Expr> parse_guarded_pipe(ParserState& p);

}  // namespace zorv
