// The expression grammar: the precedence chain from "|>" down to prefix
// operators, tags and throw, primaries, postfix chains, literals,
// interpolated strings and function expressions.
//
// Link heights: every routine that builds a binary operation or a postfix
// suffix measures the link height of its operands by resetting
// p.chain_depth to 0 before each operand and reading it afterwards; on
// return it leaves the greater of the entry value and its own height. Nodes
// that are not links let the heights of their children pass through.
#include <algorithm>
#include <utility>

#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv {

namespace {

// Binding strength of the binary operators, weakest first; 0 is no operator.
enum Level : int {
    kNoOperator = 0,
    kPipe,
    kCoalesce,
    kOr,
    kAnd,
    kEquality,
    kComparison,
    kAdditive,
    kMultiplicative,
};

int binary_level(const Token& t) {
    if (t.kind != TokenKind::Operator) return kNoOperator;
    const TokenText& s = t.text;
    if (s.size() == 1) {
        switch (s[0]) {
            case '<':
            case '>': return kComparison;
            case '+':
            case '-': return kAdditive;
            case '*':
            case '/':
            case '%': return kMultiplicative;
            default: return kNoOperator;
        }
    }
    if (s.size() != 2) return kNoOperator;
    if (text_equals(s, "|>")) return kPipe;
    if (text_equals(s, "??")) return kCoalesce;
    if (text_equals(s, "||")) return kOr;
    if (text_equals(s, "&&")) return kAnd;
    if (text_equals(s, "==") || text_equals(s, "!=")) return kEquality;
    if (text_equals(s, "<=") || text_equals(s, ">=")) return kComparison;
    return kNoOperator;
}

// Out of line: Box takes its value by copy, and inlined that temporary would
// sit in the frame of every recursive routine.
[[gnu::noinline]] Box<Expr> box(Expr&& e) { return Box<Expr>(std::move(e)); }

// A result built in place, without a temporary Expr in the caller's frame.
template <typename Node>
std::optional<Expr> make_expr(Node&& node) {
    return std::optional<Expr>(std::in_place, std::forward<Node>(node));
}

// The same from the node's fields: no temporary node either.
template <typename Node, typename... Args>
std::optional<Expr> make_node(Args&&... args) {
    return std::optional<Expr>(std::in_place, std::in_place_type<Node>, std::forward<Args>(args)...);
}

// Consumes the current token and yields the node built from `args`.
template <typename Node, typename... Args>
std::optional<Expr> leaf(ParserState& p, Args&&... args) {
    ++p.pos;
    return make_node<Node>(std::forward<Args>(args)...);
}

// A new link over children of the given height; false (recorded) when the
// tree would grow past the chain bound.
bool add_link(ParserState& p, uint64_t& height, uint64_t child_height) {
    uint64_t h = std::max(height, child_height) + 1;
    if (!enter_chain_link(p, h)) return false;
    height = h;
    return true;
}

std::optional<Expr> expected_expression(ParserState& p) {
    ++p.pos;
    record_error(p, "Expected expression");
    return std::nullopt;
}

// Arguments after a consumed "(" through the closing ")". Failed arguments
// are left out (their errors stay recorded) and a trailing comma is fine.
// They collect on the parser's stack of open expressions and move into a
// list of their exact size, so no argument moves twice for regrowth.
bool parse_arguments(ParserState& p, std::vector<Expr>& args, std::string_view closing_context) {
    const size_t first = p.open_expressions.size();
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct(')') || t.is_eof()) break;
        if (std::optional<Expr> arg = parse_expression(p)) p.open_expressions.push_back(std::move(*arg));
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    args.reserve(args.size() + (p.open_expressions.size() - first));
    for (size_t i = first; i < p.open_expressions.size(); ++i) {
        args.push_back(std::move(p.open_expressions[i]));
    }
    p.open_expressions.erase(p.open_expressions.begin() + first, p.open_expressions.end());
    return expect_punct(p, ')', closing_context);
}

// ---- binary levels -------------------------------------------------------------

std::optional<Expr> parse_binary(ParserState& p, int min_level);

// One operator application: the operator at the cursor and the right
// operand replace `left` by their BinaryOp. Kept apart so that the frame on
// the left-operand path, which every nested expression passes, stays small.
[[gnu::noinline]] bool apply_operator(ParserState& p, std::optional<Expr>& left, int level,
                                      uint64_t& height) {
    if (!enter_chain_link(p, height + 1)) return false;
    std::string op = current_token(p).text;
    ++p.pos;
    p.chain_depth = 0;
    std::optional<Expr> right = parse_binary(p, level + 1);
    if (!right || !add_link(p, height, p.chain_depth)) return false;
    left.emplace(std::in_place_type<ex::BinaryOp>, box(std::move(*left)), std::move(op), box(std::move(*right)));
    return true;
}

// Precedence climbing over the levels from min_level up: the same
// left-associative trees as one routine per level, without passing every
// operand through eight nested calls.
std::optional<Expr> parse_binary(ParserState& p, int min_level) {
    uint64_t outer = std::exchange(p.chain_depth, 0);
    std::optional<Expr> left = parse_unary(p);
    uint64_t height = p.chain_depth;
    while (left) {
        int level = binary_level(current_token(p));
        if (level == kNoOperator || level < min_level) break;
        if (!apply_operator(p, left, level, height)) left.reset();
    }
    p.chain_depth = left ? std::max(outer, height) : outer;
    return left;
}

std::optional<Expr> parse_equality(ParserState& p) { return parse_binary(p, kEquality); }

// ---- tags and throw ------------------------------------------------------------

// Enum::Variant, optionally with arguments. A non-name after "::" is
// reported at that token: a tag may open a call argument, and a failed
// argument is left out, so a silent failure there would run the call without it.
[[gnu::noinline]] std::optional<Expr> parse_tag(ParserState& p) {
    const Token& enum_name = current_token(p);
    const Token& variant = peek_token(p, 2);
    p.pos += 2;
    if (!variant.is_identifier()) {
        record_error(p, "Expected variant name after '::'");
        ++p.pos;
        return std::nullopt;
    }
    ++p.pos;
    std::string name = enum_name.text;
    name += "::";
    name += variant.text;
    std::vector<Expr> args;
    if (current_token(p).is_punct('(')) {
        ++p.pos;
        if (!parse_arguments(p, args, "to close tag expression arguments")) return std::nullopt;
    }
    return make_node<ex::Tag>(std::move(name), std::move(args));
}

[[gnu::noinline]] std::optional<Expr> parse_throw(ParserState& p) {
    p.pos += 2;
    std::vector<Expr> args;
    if (!parse_arguments(p, args, "to close throw(...) arguments")) return std::nullopt;
    return make_node<ex::Tag>("throw", std::move(args));
}

// ---- literals ------------------------------------------------------------------

std::string limit_message(const char* prefix, uint64_t limit) {
    std::string message = prefix;
    message += std::to_string(limit);
    return message;
}

[[gnu::noinline]] std::optional<Expr> array_items(ParserState& p) {
    ++p.pos;
    std::vector<ArrayElement> elements;
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct(']') || t.is_eof()) break;
        bool spread = t.is_operator("...");
        if (spread) ++p.pos;
        if (std::optional<Expr> e = parse_equality(p)) {
            elements.push_back(ArrayElement{spread, box(std::move(*e))});
            if (elements.size() > p.max_literal_items) {
                record_error(p, limit_message("Array literal exceeds maximum element count of ",
                                              p.max_literal_items));
                return std::nullopt;
            }
        }
        const Token& sep = current_token(p);
        if (sep.kind != TokenKind::Punctuation || (sep.punct != ']' && sep.punct != ',')) break;
        if (sep.punct == ',') ++p.pos;
    }
    if (!expect_punct(p, ']', "to close array literal")) return std::nullopt;
    return make_node<ex::ArrayLiteral>(std::move(elements));
}

// One dictionary entry; false fails the literal, `stop` ends the entry list.
bool dict_entry(ParserState& p, std::vector<DictEntry>& entries, bool& stop) {
    if (current_token(p).is_operator("...")) {
        ++p.pos;
        if (std::optional<Expr> value = parse_equality(p)) {
            entries.push_back(DictEntry{true, box(std::move(*value)), std::nullopt});
        }
        return true;
    }
    std::optional<Expr> key = parse_equality(p);
    if (!key) return false;
    if (!current_token(p).is_punct(':')) {
        record_error(p, "Expected ':' in dictionary literal");
        stop = true;
        return true;
    }
    ++p.pos;
    std::optional<Expr> value = parse_equality(p);
    if (!value) return false;
    entries.push_back(DictEntry{false, box(std::move(*key)), box(std::move(*value))});
    return true;
}

[[gnu::noinline]] std::optional<Expr> dict_items(ParserState& p) {
    ++p.pos;
    std::vector<DictEntry> entries;
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct('}') || t.is_eof()) break;
        bool stop = false;
        size_t before = entries.size();
        if (!dict_entry(p, entries, stop)) return std::nullopt;
        if (stop) break;
        if (entries.size() > before && entries.size() > p.max_literal_items) {
            record_error(p, limit_message("Dictionary literal exceeds maximum item count of ",
                                          p.max_literal_items));
            return std::nullopt;
        }
        const Token& sep = current_token(p);
        if (sep.kind != TokenKind::Punctuation || (sep.punct != '}' && sep.punct != ',')) break;
        if (sep.punct == ',') ++p.pos;
    }
    if (!expect_punct(p, '}', "to close dictionary literal")) return std::nullopt;
    return make_node<ex::DictLiteral>(std::move(entries));
}

// The depth guard comes before the opening bracket is consumed, so a depth
// error points at that bracket.
std::optional<Expr> parse_guarded_literal(ParserState& p, std::string_view construct,
                                          std::optional<Expr> (*items)(ParserState&)) {
    if (!enter_expr_depth(p, construct)) return std::nullopt;
    std::optional<Expr> result = items(p);
    leave_expr_depth(p);
    return result;
}

// Name { field: value, ... } after the bare name N. Nested struct literals
// recurse through their field values, so each one counts as a level of
// expression nesting.
std::optional<Expr> parse_struct_literal(ParserState& p, std::string name) {
    if (!enter_expr_depth(p, "struct literal")) return std::nullopt;
    ++p.pos;
    std::vector<std::pair<std::string, Expr>> fields;
    while (current_token(p).is_identifier()) {
        std::string field = current_token(p).text;
        ++p.pos;
        if (!current_token(p).is_punct(':')) break;
        ++p.pos;
        if (std::optional<Expr> value = parse_equality(p)) {
            fields.emplace_back(std::move(field), std::move(*value));
        }
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    bool closed = expect_punct(p, '}', "to close struct literal");
    leave_expr_depth(p);
    if (!closed) return std::nullopt;
    return make_node<ex::StructInstance>(std::move(name), std::move(fields));
}

bool starts_struct_literal(const ParserState& p) {
    const Token& next = peek_token(p, 1);
    return next.is_punct('}') || (next.is_identifier() && peek_token(p, 2).is_punct(':'));
}

// ---- interpolated strings --------------------------------------------------------

// One embedded expression, lexed and parsed on its own. The sub-parser
// continues all the outer nesting counts (blocks too: function bodies inside
// nested interpolations would otherwise restart the block count at every
// level), so nesting stays bounded; every message it records is placed at the
// outer cursor.
[[gnu::noinline]] std::optional<Expr> parse_embedded(ParserState& p, std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    if (!lexed.errors.empty()) {
        for (LexError& e : lexed.errors) record_error(p, std::move(e.message));
        p.error_count += lexed.unlisted_errors;
        return std::nullopt;
    }
    // The sub-parser's spans would be offsets into the piece, and nothing
    // reads them.
    ParserState sub;
    sub.tokens = TokenStream(std::move(lexed.tokens));
    sub.record_spans = false;
    sub.expr_depth = p.expr_depth;
    sub.block_depth = p.block_depth;
    sub.chain_depth = p.chain_depth;
    std::optional<Expr> expr = parse_expression(sub);
    p.chain_depth = std::max(p.chain_depth, sub.chain_depth);
    for (SyntaxError& e : sub.errors) record_error(p, std::move(e.message));
    p.error_count += sub.error_count - sub.errors.size();
    if (expr && current_token(sub).is_eof()) return expr;
    if (!expr && sub.error_count > 0) return std::nullopt;
    record_error(p, "Invalid interpolated string expression");
    return std::nullopt;
}

[[gnu::noinline]] std::optional<Expr> parse_interpolated_string(ParserState& p) {
    const Token& token = current_token(p);
    ++p.pos;
    std::vector<InterpolationPart> parts;
    parts.reserve(token.parts.size());
    bool failed = false;
    for (const StringPart& part : token.parts) {
        if (part.kind == StringPart::Kind::Text) {
            parts.emplace_back().value.emplace<0>(part.text);
        } else if (std::optional<Expr> e = parse_embedded(p, part.text)) {
            parts.emplace_back().value.emplace<1>(box(std::move(*e)));
        } else {
            failed = true;
        }
    }
    if (failed) return std::nullopt;
    return make_node<ex::InterpolatedString>(std::move(parts));
}

// ---- primaries -------------------------------------------------------------------

// Ok(...), Err(...) and Some(...): the constructor name is current.
template <typename Node>
[[gnu::noinline]] std::optional<Expr> parse_constructor(ParserState& p, std::string_view name) {
    ++p.pos;
    if (!current_token(p).is_punct('(')) {
        std::string message = "Expected '(' after '";
        message += name;
        message += "'";
        record_error(p, std::move(message));
        return std::nullopt;
    }
    ++p.pos;
    std::optional<Expr> operand = parse_expression(p);
    if (!operand) return std::nullopt;
    std::string context = "to close ";
    context += name;
    context += "(...)";
    if (!expect_punct(p, ')', context)) return std::nullopt;
    return make_node<Node>(box(std::move(*operand)));
}

std::optional<Expr> parse_name(ParserState& p) {
    const TokenText& name = current_token(p).text;
    if (text_equals(name, "Ok")) return parse_constructor<ex::Ok>(p, "Ok");
    if (text_equals(name, "Err")) return parse_constructor<ex::Err>(p, "Err");
    if (text_equals(name, "Some")) return parse_constructor<ex::Some>(p, "Some");
    if (text_equals(name, "None")) return leaf<ex::None>(p);
    return leaf<ex::Identifier>(p, name);
}

std::optional<Expr> parse_parenthesized(ParserState& p) {
    ++p.pos;
    std::optional<Expr> inner = parse_expression(p);
    if (!expect_punct(p, ')', "to close parenthesized expression")) inner.reset();
    return inner;
}

[[gnu::noinline]] std::optional<Expr> parse_keyword_primary(ParserState& p) {
    const TokenText& word = current_token(p).text;
    if (text_equals(word, "func")) return parse_function_expression(p, false);
    if (text_equals(word, "async")) {
        ++p.pos;
        if (current_token(p).is_keyword("func")) return parse_function_expression(p, true);
        record_error(p, "Expected 'func' after 'async'");
        return std::nullopt;
    }
    if (text_equals(word, "null") || text_equals(word, "self")) {
        ++p.pos;
        return make_node<ex::Identifier>(word);
    }
    if (text_equals(word, "yield")) {
        ++p.pos;
        const Token& next = current_token(p);
        if (next.is_punct(';') || next.is_punct('}')) return make_node<ex::Yield>(std::nullopt);
        std::optional<Expr> value = parse_expression(p);
        if (!value) return std::nullopt;
        return make_node<ex::Yield>(box(std::move(*value)));
    }
    if (text_equals(word, "await")) {
        ++p.pos;
        std::optional<Expr> operand = parse_expression(p);
        if (!operand) return std::nullopt;
        return make_node<ex::Await>(box(std::move(*operand)));
    }
    return expected_expression(p);
}

// ---- postfix -----------------------------------------------------------------------

// The suffixes after a primary, applied to `expr` in place, left to right;
// `height` is the link height of `expr` and grows with every suffix.
bool postfix_chain(ParserState& p, std::optional<Expr>& expr, uint64_t& height) {
    bool bare_name = expr->is<ex::Identifier>();
    for (;; bare_name = false) {
        const Token& t = current_token(p);
        if (t.kind == TokenKind::Operator) {
            if (text_equals(t.text, "?.")) {
                if (!peek_token(p, 1).is_identifier()) {
                    ++p.pos;
                    return true;
                }
                if (!enter_chain_link(p, height + 1)) return false;
                std::string field = peek_token(p, 1).text;
                p.pos += 2;
                ++height;
                expr.emplace(ex::BinaryOp{box(std::move(*expr)), "?.",
                                         box(Expr(ex::String{std::move(field)}))});
            } else if (text_equals(t.text, "?")) {
                if (!enter_chain_link(p, height + 1)) return false;
                ++p.pos;
                ++height;
                expr.emplace(std::in_place_type<ex::Try>, box(std::move(*expr)));
            } else {
                return true;
            }
            continue;
        }
        if (t.kind != TokenKind::Punctuation) return true;
        switch (t.punct) {
            case '[': {
                if (!enter_chain_link(p, height + 1)) return false;
                ++p.pos;
                p.chain_depth = 0;
                std::optional<Expr> index = parse_expression(p);
                if (!index) return false;
                if (!expect_punct(p, ']', "to close index expression")) return false;
                if (!add_link(p, height, p.chain_depth)) return false;
                expr.emplace(std::in_place_type<ex::IndexAccess>, box(std::move(*expr)), box(std::move(*index)));
                break;
            }
            case '{': {
                if (!bare_name || !starts_struct_literal(p)) return true;
                p.chain_depth = 0;
                expr = parse_struct_literal(p, std::move(expr->as<ex::Identifier>().name));
                height = std::max(height, p.chain_depth);
                return expr.has_value();
            }
            case '(': {
                if (!enter_chain_link(p, height + 1)) return false;
                ++p.pos;
                p.chain_depth = 0;
                std::vector<Expr> args;
                if (!parse_arguments(p, args, "to close function call arguments")) return false;
                if (!add_link(p, height, p.chain_depth)) return false;
                expr.emplace(std::in_place_type<ex::Call>, box(std::move(*expr)), std::move(args));
                break;
            }
            case '.': {
                const Token& name = peek_token(p, 1);
                if (!name.is_identifier()) {
                    ++p.pos;
                    return true;
                }
                if (!enter_chain_link(p, height + 1)) return false;
                std::string member = name.text;
                p.pos += 2;
                if (!current_token(p).is_punct('(')) {
                    ++height;
                    expr.emplace(std::in_place_type<ex::FieldAccess>, box(std::move(*expr)), std::move(member));
                    break;
                }
                ++p.pos;
                p.chain_depth = 0;
                std::vector<Expr> args;
                if (!parse_arguments(p, args, "to close method call arguments")) return false;
                if (!add_link(p, height, p.chain_depth)) return false;
                expr.emplace(std::in_place_type<ex::MethodCall>, box(std::move(*expr)), std::move(member), std::move(args));
                break;
            }
            default: return true;
        }
    }
}

// A prefix operator and its operand, one guarded level per operator.
[[gnu::noinline]] std::optional<Expr> parse_prefixed(ParserState& p) {
    std::string op = current_token(p).text;
    ++p.pos;
    if (!enter_expr_depth(p, "unary expression")) return std::nullopt;
    std::optional<Expr> operand = parse_unary(p);
    leave_expr_depth(p);
    if (!operand) return std::nullopt;
    return make_node<ex::UnaryOp>(std::move(op), box(std::move(*operand)));
}

}  // namespace

// ---- entry points -------------------------------------------------------------------

// A full expression at any nested position: depth-guarded, span recorded.
// Every return hands back the one named result, so this frame, which each
// nesting level passes, holds no temporary expression.
std::optional<Expr> parse_expression(ParserState& p) {
    uint64_t first = p.pos;
    bool entered = enter_expr_depth(p, "expression");
    std::optional<Expr> expr = entered ? parse_pipe(p) : std::nullopt;
    if (!entered) return expr;
    leave_expr_depth(p);
    if (expr) record_span(p, 1, first, p.pos);
    return expr;
}

// Tags and throw(...) are recognised only here, at the start of a full
// expression; they take no operators after them.
std::optional<Expr> parse_pipe(ParserState& p) {
    const Token& t = current_token(p);
    if (t.is_identifier()) {
        const Token& next = peek_token(p, 1);
        if (next.is_operator("::")) return parse_tag(p);
        if (next.is_punct('(') && text_equals(t.text, "throw")) return parse_throw(p);
    }
    return parse_binary(p, kPipe);
}

std::optional<Expr> parse_unary(ParserState& p) {
    const Token& t = current_token(p);
    if (t.is_operator("-") || t.is_operator("!")) return parse_prefixed(p);
    return parse_postfix(p);
}

std::optional<Expr> parse_postfix(ParserState& p) {
    uint64_t outer = std::exchange(p.chain_depth, 0);
    std::optional<Expr> expr = parse_primary(p);
    uint64_t height = p.chain_depth;
    if (expr && !postfix_chain(p, expr, height)) expr.reset();
    p.chain_depth = expr ? std::max(outer, height) : outer;
    return expr;
}

// Every nested expression passes through here, so the frame stays small:
// literals are built in place and the larger forms live in their own calls.
std::optional<Expr> parse_primary(ParserState& p) {
    const Token& t = current_token(p);
    switch (t.kind) {
        case TokenKind::Identifier: return parse_name(p);
        case TokenKind::Int: return leaf<ex::Int>(p, t.int_value);
        case TokenKind::Float: return leaf<ex::Float>(p, t.float_value);
        case TokenKind::String: return leaf<ex::String>(p, t.text);
        case TokenKind::Bool: return leaf<ex::Bool>(p, t.bool_value);
        case TokenKind::InterpolatedString: return parse_interpolated_string(p);
        case TokenKind::Keyword: return parse_keyword_primary(p);
        case TokenKind::Punctuation:
            if (t.punct == '(') return parse_parenthesized(p);
            if (t.punct == '[') return parse_guarded_literal(p, "array literal", array_items);
            if (t.punct == '{') return parse_guarded_literal(p, "dictionary literal", dict_items);
            return expected_expression(p);
        default: return expected_expression(p);
    }
}

std::optional<Expr> parse_function_expression(ParserState& p, bool is_async) {
    ++p.pos;
    ex::Function f;
    f.is_async = is_async;
    if (current_token(p).is_operator("*")) {
        ++p.pos;
        f.is_generator = true;
    }
    if (!expect_punct(p, '(', "after 'func' in function expression")) return std::nullopt;
    while (current_token(p).is_identifier()) {
        f.params.push_back(current_token(p).text);
        ++p.pos;
        f.param_types.push_back(parse_type_annotation(p));
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    if (!expect_punct(p, ')', "to close function expression parameter list")) return std::nullopt;
    if (current_token(p).is_operator("->")) {
        ++p.pos;
        f.return_type = parse_keyword_type(p);
    }
    if (!expect_punct(p, '{', "to start function expression body")) return std::nullopt;
    std::optional<StmtList> body =
        parse_block_body(p, "function expression body", "to close function expression body");
    if (!body) return std::nullopt;
    f.body = std::move(*body);
    return make_expr(std::move(f));
}

}  // namespace zorv
