// Parser core: the token cursor, source spans, error recording, the expect
// routines, the nesting guards, block bodies and type annotations. Every
// grammar routine of the expression and statement files stands on these.
#include <limits>
#include <utility>

#include "parser/parser.hpp"

namespace zorv {

namespace {

// Gives the grammar routines a cursor: they read p.tokens at p.pos, step on by raising p.pos, and
// signal failure by false or an empty result, usually after record_error. Tokens come from a whole
// list or are lexed in chunks when an index beyond the known end is asked for, and extent_at turns
// token indices into the positions that errors and spans carry. A successful block or expression
// depth guard must be matched by its leave call. Nested blocks share p.open_statements as a stack,
// each taking off what it put on.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum = a + b;
    // Unsigned addition wraps, so a sum smaller than an operand means overflow: the maximum plus 2
    // gives 1, and the maximum is returned instead.
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

// The lexer measured its tokens; only hand-built ones are measured here.
uint64_t token_width(const Token& t) {
    return t.span_width != 0 ? t.span_width : token_span_width(t);
}

// Name-like tokens carry the column after their last character.
bool ends_at_column(TokenKind kind) {
    return kind == TokenKind::Identifier || kind == TokenKind::Bool || kind == TokenKind::Keyword;
}

// The context must read on from the quoted token: ")" with "to close array" gives "Expected ')' to
// close array but found ", followed by the token's description.
std::string expect_message(std::string_view expected, std::string_view context, const Token& found) {
    std::string message = "Expected '";
    message += expected;
    message += "' ";
    message += context;
    message += " but found ";
    message += token_kind_debug(found);
    return message;
}

std::string depth_message(std::string_view what, uint64_t limit, std::string_view construct) {
    std::string message = "Maximum ";
    message += what;
    message += " nesting depth of ";
    message += std::to_string(limit);
    message += " exceeded while parsing ";
    message += construct;
    return message;
}

bool enter_block_depth(ParserState& p, std::string_view block_name) {
    // Counting comes before the test, so with a limit of 128 the 128th nested block still enters
    // and the 129th fails. The failed entry is undone here, so a caller that got false must not
    // call leave_block_depth.
    if (++p.block_depth > p.max_block_depth) {
        record_error(p, depth_message("block", p.max_block_depth, block_name));
        --p.block_depth;
        return false;
    }
    return true;
}

void leave_block_depth(ParserState& p) {
    // The count is unsigned; without the test an unmatched leave would wrap it round to the
    // largest value.
    if (p.block_depth > 0) --p.block_depth;
}

}  // namespace

// ---- cursor and positions ---------------------------------------------------

ParserState ParserState::make(std::vector<Token> tokens) {
    ParserState p;
    // About one span per three tokens in ordinary code; reserving for half
    // the token count spares the regrowth copies of a long list.
    p.spans.reserve(tokens.size() / 2 + 1);
    // The move has to follow the reserve, which still needs the size of the list.
    p.tokens = TokenStream(std::move(tokens));
    return p;
}

// The number of tokens is unknown before lexing, so no room for spans is reserved here.
ParserState ParserState::make_on_demand(std::string_view source, std::optional<std::string> file) {
    ParserState p;
    p.tokens = TokenStream(TokenLexer(source, std::move(file)));
    return p;
}

// ---- token stream -------------------------------------------------------------

TokenStream::TokenStream(std::vector<Token> tokens)
    : whole_(std::move(tokens)), window_(whole_.data()), window_size_(whole_.size()) {}

// Asks for no token yet: the window is empty, so the first get misses it and get_slow fetches the
// first chunk.
TokenStream::TokenStream(TokenLexer lexer) : lexer_(std::make_unique<TokenLexer>(std::move(lexer))) {}

// Tops the last chunk up (or starts the next) straight from the lexer.
void TokenStream::lex_chunk() const {
    if (chunks_.empty() || chunks_.back().size() == chunk_size) {
        if (spare_.empty()) {
            // The full reserve keeps lex_some from reallocating the chunk, as it is never asked
            // for more than the space left. When chunks_ itself regrows, its vectors are moved and
            // keep their buffers, so pointers to tokens survive that too.
            chunks_.emplace_back().reserve(chunk_size);
        } else {
            // A recycled chunk keeps its capacity through the move and the clear, so it needs no
            // new reserve; the clear destroys its old tokens.
            chunks_.push_back(std::move(spare_.back()));
            spare_.pop_back();
            chunks_.back().clear();
        }
    }
    Chunk& tail = chunks_.back();
    lexer_->lex_some(tail, chunk_size - tail.size());
    // With begin_ at 256, two chunks and 10 tokens in the last, end_ becomes 256 + 256 + 10 = 522.
    end_ = begin_ + (chunks_.size() - 1) * chunk_size + tail.size();
}

const Token* TokenStream::get_slow(uint64_t index) const {
    // A whole list lies entirely in the window, so a miss there means past the end. An index below
    // begin_ belongs to a released chunk and cannot be brought back.
    if (!lexer_ || index < begin_) return nullptr;
    while (index >= end_ && !lexer_->finished()) lex_chunk();
    if (index >= end_) return nullptr;
    // With begin_ at 256, index 600 lies in chunk (600 - 256) >> 8 = 1. The mask then puts the
    // window's start at 512 and the token at offset 88. Masking finds the chunk's start only
    // because begin_ is a multiple of the chunk size.
    const Chunk& chunk = chunks_[(index - begin_) >> chunk_shift];
    window_ = chunk.data();
    window_begin_ = index & ~chunk_mask;
    window_size_ = chunk.size();
    return window_ + (index - window_begin_);
}

const Token* TokenStream::last() const {
    if (!lexer_) return whole_.empty() ? nullptr : &whole_.back();
    while (!lexer_->finished()) lex_chunk();
    return end_ == begin_ ? nullptr : get(end_ - 1);
}

// Absolute indices keep their meaning after a release, but references to tokens in released chunks
// do not: those chunks are cleared and refilled later.
void TokenStream::release_before(uint64_t index) {
    if (!lexer_) return;
    // The window may lie in a chunk about to be recycled.
    window_size_ = 0;
    // A chunk goes only when all of it lies before the index: from begin_ 0, index 300 frees the
    // first of two chunks and index 255 frees none. The last chunk always stays, so last() can
    // still reach the final token.
    while (chunks_.size() > 1 && begin_ + chunk_size <= index) {
        spare_.push_back(std::move(chunks_.front()));
        chunks_.erase(chunks_.begin());
        begin_ += chunk_size;
    }
}

const std::vector<LexError>& TokenStream::lex_errors() const {
    // The result is a reference, so a stream without a lexer needs an empty list that outlives the
    // call.
    static const std::vector<LexError> none;
    return lexer_ ? lexer_->errors() : none;
}

uint64_t TokenStream::unlisted_lex_errors() const { return lexer_ ? lexer_->unlisted_errors() : 0; }

const Token& eof_token() {
    static const Token eof{};
    return eof;
}

namespace {

// Where a token starts and ends on its line; a point at the last token past
// the end, all zeros without tokens.
struct TokenExtent {
    uint64_t line = 0;
    uint64_t start_column = 0;
    uint64_t end_column = 0;
    uint64_t start_offset = 0;
    uint64_t end_offset = 0;
};

TokenExtent extent_at(const ParserState& p, uint64_t index) {
    TokenExtent x;
    const Token* token = p.tokens.get(index);
    if (!token) {
        const Token* last = p.tokens.last();
        if (!last) return x;
        x.line = last->line;
        // The last token's column is taken as it stands, without the correction for name-like
        // tokens made below.
        x.start_column = x.end_column = last->column;
        x.start_offset = x.end_offset = last->offset;
        return x;
    }
    const Token& t = *token;
    uint64_t width = token_width(t);
    uint64_t column = t.column;
    // An identifier of width 5 that starts in column 5 carries column 10, and 10 - 5 gives the
    // start back. A column not above the width yields 0 rather than wrapping, and the next step
    // raises it to 1.
    if (ends_at_column(t.kind)) column = column > width ? column - width : 0;
    if (column == 0) column = 1;
    x.line = t.line;
    x.start_column = column;
    // The end is exclusive: start column 5 and width 5 end at column 10. Offsets need no
    // correction by kind, as t.offset is used as the start for every token.
    x.end_column = saturating_add(column, width);
    x.start_offset = t.offset;
    x.end_offset = saturating_add(t.offset, width);
    return x;
}

void fill_span(SourceSpan& span, const TokenExtent& first, const TokenExtent& last) {
    span.start.line = first.line;
    span.start.column = first.start_column;
    span.start_offset = first.start_offset;
    span.end.line = last.line;
    span.end.column = last.end_column;
    span.end_offset = last.end_offset;
}

}  // namespace

SourceSpan span_at(const ParserState& p, uint64_t index) {
    SourceSpan span;
    TokenExtent x = extent_at(p, index);
    fill_span(span, x, x);
    return span;
}

// The error is placed at the cursor, so a caller must record it before moving past the token it
// concerns. The count rises even when the list is full, because parse_block_body compares counts
// to see whether a failure was reported.
void record_error(ParserState& p, std::string message) {
    ++p.error_count;
    if (p.errors.size() >= kMaxListedErrors) return;
    SyntaxError& error = p.errors.emplace_back();
    error.message = std::move(message);
    TokenExtent x = extent_at(p, p.pos);
    fill_span(error.span, x, x);
    error.line = x.line;
    error.column = x.start_column;
}

// Runs for every statement and every expression, so it builds the span in
// place without intermediate records.
void record_span(ParserState& p, uint8_t kind, uint64_t first, uint64_t end) {
    if (!p.record_spans) return;
    SyntaxSpan& out = p.spans.emplace_back();
    out.kind = kind;
    // Token `first` must not have been released yet, or extent_at would treat it as lying past the
    // end.
    TokenExtent head = extent_at(p, first);
    // `end` is exclusive: first 3 and end 7 cover tokens 3 to 6. An empty range falls back to the
    // extent of token `first` alone.
    if (first < end) {
        fill_span(out.span, head, extent_at(p, end - 1));
    } else {
        fill_span(out.span, head, head);
    }
}

// ---- expect routines ----------------------------------------------------------

bool expect_punct(ParserState& p, char c, std::string_view context) {
    if (current_token(p).is_punct(c)) {
        ++p.pos;
        return true;
    }
    // On a mismatch the cursor stays on the unexpected token, so the error points at it and the
    // caller can still examine it.
    record_error(p, expect_message(std::string_view(&c, 1), context, current_token(p)));
    return false;
}

bool expect_keyword(ParserState& p, std::string_view word, std::string_view context) {
    if (current_token(p).is_keyword(word)) {
        ++p.pos;
        return true;
    }
    record_error(p, expect_message(word, context, current_token(p)));
    return false;
}

bool expect_assign_op(ParserState& p, std::string_view context) {
    const Token& t = current_token(p);
    if (t.is_operator("=") || t.is_operator(":=")) {
        ++p.pos;
        return true;
    }
    std::string message = "Expected assignment operator (':=' or '=') ";
    message += context;
    message += " but found ";
    message += token_kind_debug(t);
    record_error(p, std::move(message));
    return false;
}

std::optional<std::string> peek_assign_op(const ParserState& p) {
    const Token& t = current_token(p);
    if (t.kind != TokenKind::Operator) return std::nullopt;
    const TokenText& s = t.text;
    // "=", or one of ":+-*/%" followed by "=".
    const bool compound = s.size() == 2 && s[1] == '=' && std::string_view(":+-*/%").find(s[0]) != std::string_view::npos;
    // "==", "!=" and "<=" also end in "=", but their first character is not in the set, so they
    // are not taken for assignments. Nothing is consumed here; the caller advances.
    const bool assigns = s.size() == 1 ? s[0] == '=' : compound;
    if (!assigns) return std::nullopt;
    return s;
}

// ---- nesting guards -------------------------------------------------------------

bool enter_expr_depth(ParserState& p, std::string_view construct) {
    // One count serves full expressions, prefix operators, bracketed literals and type
    // annotations. Parsing "-[1]" reaches depth 3: the expression, the minus and the array.
    if (++p.expr_depth > p.max_expr_depth) {
        record_error(p, depth_message("expression", p.max_expr_depth, construct));
        --p.expr_depth;
        return false;
    }
    return true;
}

void leave_expr_depth(ParserState& p) {
    if (p.expr_depth > 0) --p.expr_depth;
}

bool enter_chain_link(ParserState& p, uint64_t height) {
    // This only checks and keeps no count, so there is no matching leave. The caller passes the
    // height the tree would have with the new link: in a + b + c the first operator asks for 1 and
    // the second for 2.
    if (height > p.max_chain_depth) {
        record_error(p, depth_message("expression", p.max_chain_depth, "expression chain"));
        return false;
    }
    return true;
}

// ---- blocks -----------------------------------------------------------------------

// The statements of a block whose "{" the caller has consumed, through "}".
std::optional<StmtList> parse_block_body(ParserState& p, std::string_view block_name,
                                         std::string_view closing_context) {
    if (!enter_block_depth(p, block_name)) return std::nullopt;
    // Marks where this block's statements begin on the shared stack. An index stays valid when
    // nested blocks make the vector regrow; a pointer or iterator would not.
    const size_t first = p.open_statements.size();
    for (;;) {
        while (current_token(p).is_punct(';')) ++p.pos;
        const Token& t = current_token(p);
        if (t.is_punct('}') || t.is_eof()) break;
        const uint64_t errors_before = p.error_count;
        std::optional<Stmt> stmt = parse_statement(p);
        if (!stmt) {
            // A few forms fail without a message; the block must not drop
            // such a statement silently, as the program loop would not.
            if (p.error_count == errors_before) record_error(p, "Invalid statement");
            break;
        }
        p.open_statements.push_back(std::move(*stmt));
    }
    // End of input and a failed statement also arrive here, so a missing "}" is reported in one
    // place. The depth is given back whether or not the block closed.
    bool closed = expect_punct(p, '}', closing_context);
    leave_block_depth(p);
    std::optional<StmtList> body;
    if (closed) {
        body.emplace();
        body->reserve(p.open_statements.size() - first);
        for (size_t i = first; i < p.open_statements.size(); ++i) {
            body->push_back(std::move(p.open_statements[i]));
        }
    }
    // This runs for an unclosed block too; otherwise the enclosing block would take the leftovers
    // as its own. If the outer block holds 2 statements and this one added 3, entries 2 to 4 go
    // and the outer 2 remain.
    p.open_statements.erase(p.open_statements.begin() + first, p.open_statements.end());
    return body;
}

// ---- type annotations ---------------------------------------------------------------

std::optional<Type> parse_keyword_type(ParserState& p) {
    const Token& t = current_token(p);
    if (t.kind != TokenKind::Keyword) return std::nullopt;
    Type::Kind kind;
    if (text_equals(t.text, "int")) kind = Type::Kind::Int;
    else if (text_equals(t.text, "float")) kind = Type::Kind::Float;
    else if (text_equals(t.text, "string")) kind = Type::Kind::String;
    else if (text_equals(t.text, "bool")) kind = Type::Kind::Bool;
    else return std::nullopt;
    ++p.pos;
    return Type::simple(kind);
}

std::optional<Type> parse_type(ParserState& p) {
    if (std::optional<Type> simple = parse_keyword_type(p)) return simple;
    const Token& t = current_token(p);
    if (t.is_identifier()) {
        if (text_equals(t.text, "Result")) return parse_result_type(p);
        if (text_equals(t.text, "Option")) return parse_option_type(p);
    }
    // An unknown type name leaves the cursor in place and records nothing, so Option<Foo> yields
    // no type and no message from these routines.
    return std::nullopt;
}

namespace {

// Consumes the operator `op` when it is current, else records `message`.
bool expect_type_operator(ParserState& p, std::string_view op, const char* message) {
    if (!current_token(p).is_operator(op)) {
        record_error(p, message);
        return false;
    }
    ++p.pos;
    return true;
}

std::optional<Type> option_type_body(ParserState& p) {
    // Steps over the constructor name without checking it; the caller must already have matched
    // it.
    ++p.pos;
    if (!expect_type_operator(p, "<", "Expected '<' in Option<T> type annotation")) return std::nullopt;
    std::optional<Type> inner = parse_type(p);
    if (!inner) return std::nullopt;
    if (!expect_type_operator(p, ">", "Expected '>' in Option<T> type annotation")) return std::nullopt;
    return Type{Type::Kind::Option, {}, {std::move(*inner)}};
}

std::optional<Type> result_type_body(ParserState& p) {
    ++p.pos;
    if (!expect_type_operator(p, "<", "Expected '<' in Result<T, E> type annotation")) return std::nullopt;
    std::optional<Type> ok = parse_type(p);
    if (!ok) return std::nullopt;
    // The comma is a punctuation token while "<" and ">" are operators, hence the separate test.
    if (!current_token(p).is_punct(',')) {
        record_error(p, "Expected ',' in Result<T, E> type annotation");
        return std::nullopt;
    }
    ++p.pos;
    std::optional<Type> err = parse_type(p);
    if (!err) return std::nullopt;
    if (!expect_type_operator(p, ">", "Expected '>' in Result<T, E> type annotation")) return std::nullopt;
    // The order carries the meaning: the success type comes first, the error type second.
    return Type{Type::Kind::Result, {}, {std::move(*ok), std::move(*err)}};
}

// Option<T> and Result<T, E> nest, so each level counts as one level of
// expression nesting to keep hostile annotations off the native stack.
std::optional<Type> guarded_type(ParserState& p, std::optional<Type> (*body)(ParserState&)) {
    if (!enter_expr_depth(p, "type annotation")) return std::nullopt;
    // The body may return early at several points, so running it as a call lets the leave below
    // follow every outcome. Result<int, Option<bool>> takes two levels; keyword types take none.
    std::optional<Type> type = body(p);
    leave_expr_depth(p);
    return type;
}

}  // namespace

std::optional<Type> parse_option_type(ParserState& p) { return guarded_type(p, option_type_body); }

std::optional<Type> parse_result_type(ParserState& p) { return guarded_type(p, result_type_body); }

// A missing or unknown annotation is not an error: the cursor goes back
// onto the ":" and the caller decides what the ":" means.
std::optional<Type> parse_type_annotation(ParserState& p) {
    if (!current_token(p).is_punct(':')) return std::nullopt;
    ++p.pos;
    if (std::optional<Type> simple = parse_keyword_type(p)) return simple;
    const Token& t = current_token(p);
    // Once the name matches, the cursor no longer returns to the ":". For ": Option int" the error
    // is recorded at "int" and the cursor stays there, so an empty result alone does not tell the
    // caller where it stands.
    if (t.is_identifier() && text_equals(t.text, "Result")) return parse_result_type(p);
    if (t.is_identifier() && text_equals(t.text, "Option")) return parse_option_type(p);
    --p.pos;
    return std::nullopt;
}

}  // namespace zorv
