#pragma once
// The parser: a hand-written top-down parser over a token cursor. It never
// stops at the first error; errors accumulate and the program loop
// resynchronises. Core machinery lives in parser.cpp, the expression grammar
// in parser_expressions.cpp, statements and patterns in parser_statements.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/limits.hpp"
#include "errors/errors.hpp"
#include "parser/ast.hpp"
#include "parser/lexer.hpp"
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
    // At most kMaxListedErrors; unlisted_errors counts the rest.
    std::vector<SyntaxError> errors;
    uint64_t unlisted_errors = 0;
    std::vector<SyntaxSpan> spans;
};

// The shared Eof token seen at and past the end of the token list, so that
// reading ahead is always safe.
const Token& eof_token();

// The tokens a parser reads. Token references stay good while the cursor
// advances: a whole list handed over never changes, and tokens lexed on
// demand sit in fixed chunks that never move. Lexing on demand keeps only
// what follows the last release, so a long source never holds all of its
// tokens at once: the program loop releases at every top-level statement.
class TokenStream {
public:
    TokenStream() = default;
    explicit TokenStream(std::vector<Token> tokens);
    explicit TokenStream(TokenLexer lexer);
    TokenStream(TokenStream&&) noexcept = default;
    TokenStream& operator=(TokenStream&&) noexcept = default;

    // The token at an absolute index; nullptr past the end (or before the
    // window). Reading ahead lexes on demand; what is read never changes.
    const Token* get(uint64_t index) const {
        uint64_t k = index - window_begin_;
        if (k < window_size_) return window_ + k;
        return get_slow(index);
    }
    const Token& at(uint64_t index) const {
        const Token* t = get(index);
        return t ? *t : eof_token();
    }
    // The last token of the whole list (lexing to the end); nullptr when
    // the list is empty.
    const Token* last() const;
    // Forgets the tokens before `index` (whole chunks), when lexing on demand.
    void release_before(uint64_t index);
    // The lexical errors found by an on-demand lexer so far, and how many
    // more were found past that list.
    const std::vector<LexError>& lex_errors() const;
    uint64_t unlisted_lex_errors() const;

private:
    static constexpr uint64_t chunk_shift = 8;
    static constexpr uint64_t chunk_size = uint64_t{1} << chunk_shift;
    static constexpr uint64_t chunk_mask = chunk_size - 1;
    // Reserved to chunk_size and never filled past it, so it never moves
    // its tokens.
    using Chunk = std::vector<Token>;

    const Token* get_slow(uint64_t index) const;
    void lex_chunk() const;

    // A whole list stays as it was handed over. Lexing on demand, chunk i
    // holds the tokens from begin_ + i * chunk_size; begin_ is a multiple of
    // chunk_size, end_ is one past the last token so far.
    std::vector<Token> whole_;
    mutable std::vector<Chunk> chunks_;
    mutable std::vector<Chunk> spare_;
    mutable std::unique_ptr<TokenLexer> lexer_;
    uint64_t begin_ = 0;
    mutable uint64_t end_ = 0;
    // The contiguous run of tokens the cursor last read: the whole list, or
    // the chunk it is in. One comparison finds a token inside it.
    mutable const Token* window_ = nullptr;
    mutable uint64_t window_begin_ = 0;
    mutable uint64_t window_size_ = 0;
};

struct ParserState {
    TokenStream tokens;
    // The first kMaxListedErrors errors; error_count counts all of them,
    // and is what tells whether a routine failed.
    std::vector<SyntaxError> errors;
    uint64_t error_count = 0;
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

    // Off for callers that never read the spans: it spares their memory.
    bool record_spans = true;
    // The statements of the blocks being parsed, innermost last. A block
    // collects here and moves out into a list of its exact size, so bodies
    // do not keep the spare capacity of a growing vector.
    std::vector<Stmt> open_statements;
    // The same for call and tag arguments.
    std::vector<Expr> open_expressions;

    static ParserState make(std::vector<Token> tokens);
    // A parser that lexes the source as it reads; lexical errors are in
    // tokens.lex_errors() once the parse is done.
    static ParserState make_on_demand(std::string_view source, std::optional<std::string> file);
};

// ---- core (parser.cpp) -----------------------------------------------------

// Inline: every grammar routine looks at the cursor several times per token.
inline const Token& current_token(const ParserState& p) { return p.tokens.at(p.pos); }
inline const Token& peek_token(const ParserState& p, uint64_t ahead) {
    uint64_t index = p.pos + ahead;
    return index < p.pos ? eof_token() : p.tokens.at(index);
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
