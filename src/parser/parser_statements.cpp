// Statements, declarations, destructuring patterns and the program loop with
// its error recovery. Every routine yields a node or nothing; a failure has
// recorded its message (or, for the few silent failures, the program loop
// records "Invalid statement").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/parser.hpp"

namespace zorv {

// One routine per statement form, each called with the current token at the
// form's first keyword.
std::optional<Stmt> parse_if(ParserState& p);
std::optional<Stmt> parse_while(ParserState& p);
std::optional<Stmt> parse_loop(ParserState& p);
std::optional<Stmt> parse_for(ParserState& p);
std::optional<Stmt> parse_match(ParserState& p);
std::optional<Stmt> parse_try(ParserState& p);
std::optional<Stmt> parse_func_decl(ParserState& p, bool is_async);
std::optional<Stmt> parse_struct(ParserState& p);
std::optional<Stmt> parse_enum(ParserState& p);
std::optional<Stmt> parse_import(ParserState& p);
std::optional<Stmt> parse_export(ParserState& p);
std::optional<Stmt> parse_spawn(ParserState& p);
std::optional<Stmt> parse_test(ParserState& p);
std::optional<Stmt> parse_test_group(ParserState& p);
std::optional<Stmt> parse_test_setup(ParserState& p);
std::optional<Stmt> parse_test_teardown(ParserState& p);

namespace {

enum class Form : uint8_t {
    None, Let, Mut, Const, Func, Async, Struct, Enum, If, While, Loop, For, Match, Try,
    Return, Break, Continue, Import, From, Export, Spawn, Test, TestGroup, TestSetup, TestTeardown,
};

// The statement form a keyword starts; every other keyword starts an
// expression statement. Runs once per keyword-led statement, so it branches
// on the first letter instead of walking a table.
Form statement_form(std::string_view w) {
    if (w.empty()) return Form::None;
    switch (w[0]) {
    case 'a': return text_equals(w, "async") ? Form::Async : Form::None;
    case 'b': return text_equals(w, "break") ? Form::Break : Form::None;
    case 'c':
        if (text_equals(w, "const")) return Form::Const;
        return text_equals(w, "continue") ? Form::Continue : Form::None;
    case 'e':
        if (text_equals(w, "enum")) return Form::Enum;
        return text_equals(w, "export") ? Form::Export : Form::None;
    case 'f':
        if (text_equals(w, "func")) return Form::Func;
        if (text_equals(w, "for")) return Form::For;
        return text_equals(w, "from") ? Form::From : Form::None;
    case 'i':
        if (text_equals(w, "if")) return Form::If;
        return text_equals(w, "import") ? Form::Import : Form::None;
    case 'l':
        if (text_equals(w, "let")) return Form::Let;
        return text_equals(w, "loop") ? Form::Loop : Form::None;
    case 'm':
        if (text_equals(w, "mut")) return Form::Mut;
        return text_equals(w, "match") ? Form::Match : Form::None;
    case 'r': return text_equals(w, "return") ? Form::Return : Form::None;
    case 's':
        if (text_equals(w, "struct")) return Form::Struct;
        return text_equals(w, "spawn") ? Form::Spawn : Form::None;
    case 't':
        if (text_equals(w, "try")) return Form::Try;
        if (text_equals(w, "test")) return Form::Test;
        if (text_equals(w, "test_group")) return Form::TestGroup;
        if (text_equals(w, "test_setup")) return Form::TestSetup;
        return text_equals(w, "test_teardown") ? Form::TestTeardown : Form::None;
    case 'w': return text_equals(w, "while") ? Form::While : Form::None;
    default: return Form::None;
    }
}

// Keywords at which recovery resumes. `struct`, `enum` and `spawn` are
// skipped, so recovery after an error resumes at the name that follows them.
bool is_sync_form(Form form) {
    switch (form) {
    case Form::None:
    case Form::Struct:
    case Form::Enum:
    case Form::Spawn: return false;
    default: return true;
    }
}

// Tokens that stop the program loop's skipping after a failed statement.
bool is_sync_token(const Token& t) {
    switch (t.kind) {
    case TokenKind::Identifier:
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::String:
    case TokenKind::InterpolatedString:
    case TokenKind::Bool:
    case TokenKind::Eof: return true;
    case TokenKind::Punctuation:
        return t.punct == '(' || t.punct == '[' || t.punct == '{' || t.punct == '}';
    case TokenKind::Keyword: return is_sync_form(statement_form(t.text));
    case TokenKind::Operator: return false;
    }
    return false;
}

// Skips to the next token that can begin a statement; a ";" on the way is
// consumed and ends the skipping.
void synchronize(ParserState& p) {
    for (;;) {
        const Token& t = current_token(p);
        if (is_sync_token(t)) return;
        ++p.pos;
        if (t.is_punct(';')) return;
    }
}

// Consumes the current token and hands it back. The reference stays valid:
// the token list never changes during a parse.
const Token& take_token(ParserState& p) {
    const Token& t = current_token(p);
    ++p.pos;
    return t;
}

// Name checks consume the name before examining it, so a bad name is
// reported at the token after it.
const TokenText* take_name(ParserState& p, std::string_view message) {
    const Token& t = take_token(p);
    if (!t.is_identifier()) {
        record_error(p, std::string(message));
        return nullptr;
    }
    return &t.text;
}

struct BlockNames {
    std::string_view name;
    std::string_view open;
    std::string_view close;
};

constexpr BlockNames FUNCTION_BODY{"function body", "to start function body", "to close function body"};
constexpr BlockNames IF_BLOCK{"if block", "to start if block", "to close if block"};
constexpr BlockNames ELSE_BLOCK{"else block", "to start else block", "to close else block"};
constexpr BlockNames WHILE_BODY{"while body", "to start while body", "to close while body"};
constexpr BlockNames LOOP_BODY{"loop body", "to start loop body", "to close loop body"};
constexpr BlockNames FOR_BODY{"for loop body", "to start for loop body", "to close for loop body"};
constexpr BlockNames TRY_BLOCK{"try block", "to start try block", "to close try block"};
constexpr BlockNames EXCEPT_BLOCK{"except block", "to start except block", "to close except block"};
constexpr BlockNames SPAWN_BLOCK{"spawn block", "to start spawn block", "to close spawn block"};
constexpr BlockNames TEST_BODY{"test body", "to start test body", "to close test body"};
constexpr BlockNames TEST_GROUP_BODY{"test_group body", "to start test_group body",
                                     "to close test_group body"};
constexpr BlockNames TEST_SETUP_BLOCK{"test_setup block", "to start test_setup block",
                                      "to close test_setup block"};
constexpr BlockNames TEST_TEARDOWN_BLOCK{"test_teardown block", "to start test_teardown block",
                                         "to close test_teardown block"};
constexpr BlockNames MATCH_CASE_BLOCK{"match case block", "to start match case block",
                                      "to close match case block"};
constexpr BlockNames MATCH_DEFAULT_BLOCK{"match default block", "to start match default block",
                                         "to close match default block"};

// Every statement body: its "{", then the block up to its "}".
std::optional<StmtList> parse_braced_block(ParserState& p, const BlockNames& names) {
    if (!expect_punct(p, '{', names.open)) return std::nullopt;
    return parse_block_body(p, names.name, names.close);
}

// Else-if links and export prefixes nest statements without a block of
// their own; they count against the block limit so that long chains end in
// an error instead of exhausting the stack of the parser or of the tree's
// consumers.
bool enter_statement_nesting(ParserState& p, std::string_view construct) {
    ++p.block_depth;
    if (p.block_depth <= p.max_block_depth) return true;
    record_error(p, "Maximum block nesting depth of " + std::to_string(p.max_block_depth) +
                        " exceeded while parsing " + std::string(construct));
    --p.block_depth;
    return false;
}

// Undoes enter_statement_nesting whatever the nested statement's outcome.
void leave_statement_nesting(ParserState& p) {
    if (p.block_depth > 0) --p.block_depth;
}

// Declaration values, conditions and the match scrutinee: a guarded pipe
// with an expression span over it.
std::optional<Expr> parse_spanned_value(ParserState& p) {
    uint64_t first = p.pos;
    std::optional<Expr> value = parse_guarded_pipe(p);
    if (value) record_span(p, 1, first, p.pos);
    return value;
}

// "->" and one of the four keyword types; anything else after the arrow is
// left for the body's "{" check to report.
OptType parse_return_type(ParserState& p) {
    if (!current_token(p).is_operator("->")) return std::nullopt;
    ++p.pos;
    return parse_keyword_type(p);
}

// A statement built in place in the returned optional, so the node is not
// moved through a temporary Stmt on its way out.
template <typename Node, typename... Args>
std::optional<Stmt> make_stmt(Args&&... args) {
    return std::optional<Stmt>(std::in_place, std::in_place_type<Node>, std::forward<Args>(args)...);
}

// The fallback of every statement start that is not a declaration form.
std::optional<Stmt> parse_expression_statement(ParserState& p) {
    std::optional<Expr> expr = parse_expression(p);
    if (!expr) return std::nullopt;
    return make_stmt<st::ExprStmt>(std::move(*expr));
}

// `let` and `mut`: a pattern, an optional annotation and a guarded value.
std::optional<Stmt> parse_let(ParserState& p, bool is_mutable) {
    ++p.pos;
    std::optional<Pattern> pattern = parse_pattern(p);
    if (!pattern) return std::nullopt;
    OptType annotation = parse_type_annotation(p);
    if (!expect_assign_op(p, "in let declaration")) return std::nullopt;
    std::optional<Expr> value = parse_spanned_value(p);
    if (!value) return std::nullopt;
    return make_stmt<st::Let>(std::move(*pattern), std::move(*value), is_mutable, std::move(annotation));
}

// `const` binds one name; its value is a guarded pipe like a `let` value.
std::optional<Stmt> parse_const(ParserState& p) {
    ++p.pos;
    const TokenText* name = take_name(p, "Expected constant name after 'const'");
    if (!name) return std::nullopt;
    OptType annotation = parse_type_annotation(p);
    if (!expect_assign_op(p, "in const declaration")) return std::nullopt;
    std::optional<Expr> value = parse_spanned_value(p);
    if (!value) return std::nullopt;
    return make_stmt<st::Const>(*name, std::move(*value), std::move(annotation));
}

// A value follows `return` unless the block or the input ends there.
std::optional<Stmt> parse_return(ParserState& p) {
    ++p.pos;
    const Token& t = current_token(p);
    if (t.is_punct(';') || t.is_punct('}') || t.is_eof()) return make_stmt<st::Return>(std::nullopt);
    std::optional<Expr> value = parse_expression(p);
    if (!value) return std::nullopt;
    return make_stmt<st::Return>(std::move(*value));
}

// `async` at a statement start only prefixes a function declaration.
std::optional<Stmt> parse_async_func(ParserState& p) {
    ++p.pos;
    if (!current_token(p).is_keyword("func")) {
        record_error(p, "Expected 'func' after 'async'");
        return std::nullopt;
    }
    return parse_func_decl(p, true);
}

// A statement that opens with "[" or "{" is a destructuring declaration when
// a pattern and "=" or ":=" follow, else a literal's expression statement.
std::optional<Stmt> parse_destructuring_or_expression(ParserState& p) {
    uint64_t start = p.pos;
    uint64_t errors_before = p.error_count;
    std::optional<Pattern> pattern = parse_pattern(p);
    if (pattern) {
        const Token& op = current_token(p);
        if (op.is_operator("=") || op.is_operator(":=")) {
            ++p.pos;
            std::optional<Expr> value = parse_expression(p);
            if (!value) return std::nullopt;
            return make_stmt<st::Let>(std::move(*pattern), std::move(*value), false, std::nullopt);
        }
    } else if (p.error_count != errors_before) {
        // Only the depth guard makes a pattern record anything. The literal
        // reading of the same brackets nests deeper still and would only
        // repeat the report, so the statement fails here.
        return std::nullopt;
    }
    p.pos = start;
    return parse_expression_statement(p);
}

// The only expressions that name a place a value can be stored in.
bool is_assignable(const Expr& target) {
    return target.is<ex::Identifier>() || target.is<ex::FieldAccess>() ||
           target.is<ex::IndexAccess>();
}

// A statement led by a name is parsed once as an expression; it is the
// expression statement itself unless an assignment operator follows.
std::optional<Stmt> parse_assignment_or_expression(ParserState& p) {
    std::optional<Expr> target = parse_expression(p);
    if (!target) return std::nullopt;
    std::optional<std::string> op = peek_assign_op(p);
    if (!op) return make_stmt<st::ExprStmt>(std::move(*target));
    ++p.pos;
    if (!is_assignable(*target)) {
        record_error(p, "Invalid assignment target");
        return std::nullopt;
    }
    std::optional<Expr> value = parse_expression(p);
    if (!value) return std::nullopt;
    if (peek_assign_op(p)) {
        record_error(p, "Chained assignment is not supported; split the assignment into separate statements");
        return std::nullopt;
    }
    if (*op == "=" || *op == ":=") return make_stmt<st::Assign>(std::move(*target), std::move(*value));
    // Compound assignment is stored expanded over a copy of the target.
    Expr expanded = ex::BinaryOp{Box<Expr>(*target), std::string(1, (*op)[0]), Box<Expr>(std::move(*value))};
    return make_stmt<st::Assign>(std::move(*target), std::move(expanded));
}

// Routes a statement keyword to its form's routine.
std::optional<Stmt> parse_form(ParserState& p, Form form) {
    switch (form) {
    case Form::Let: return parse_let(p, false);
    case Form::Mut: return parse_let(p, true);
    case Form::Const: return parse_const(p);
    case Form::Func: return parse_func_decl(p, false);
    case Form::Async: return parse_async_func(p);
    case Form::Struct: return parse_struct(p);
    case Form::Enum: return parse_enum(p);
    case Form::If: return parse_if(p);
    case Form::While: return parse_while(p);
    case Form::Loop: return parse_loop(p);
    case Form::For: return parse_for(p);
    case Form::Match: return parse_match(p);
    case Form::Try: return parse_try(p);
    case Form::Return: return parse_return(p);
    case Form::Break: ++p.pos; return Stmt(st::Break{});
    case Form::Continue: ++p.pos; return Stmt(st::Continue{});
    case Form::Import:
    case Form::From: return parse_import(p);
    case Form::Export: return parse_export(p);
    case Form::Spawn: return parse_spawn(p);
    case Form::Test: return parse_test(p);
    case Form::TestGroup: return parse_test_group(p);
    case Form::TestSetup: return parse_test_setup(p);
    case Form::TestTeardown: return parse_test_teardown(p);
    case Form::None: break;
    }
    return parse_expression_statement(p);
}

// Chooses the statement's reading from its first token.
std::optional<Stmt> dispatch_statement(ParserState& p) {
    const Token& t = current_token(p);
    switch (t.kind) {
    case TokenKind::Punctuation:
        if (t.punct == '{' || t.punct == '[') return parse_destructuring_or_expression(p);
        return parse_expression_statement(p);
    case TokenKind::Keyword: return parse_form(p, statement_form(t.text));
    case TokenKind::Identifier: return parse_assignment_or_expression(p);
    default: return parse_expression_statement(p);
    }
}

// ---- patterns --------------------------------------------------------------

// After a "..." the next token is consumed with it and names the rest only
// when it is an identifier.
void take_rest(ParserState& p, Pattern& pattern) {
    ++p.pos;
    const Token& name = take_token(p);
    if (name.is_identifier()) pattern.rest = name.text;
}

// The separator after an item: true to read another item. The closing
// bracket is optional; any non-punctuation token ends the pattern.
bool take_separator(ParserState& p, char close) {
    const Token& t = current_token(p);
    if (t.is_punct(',')) {
        ++p.pos;
        return true;
    }
    if (t.is_punct(close)) ++p.pos;
    return false;
}

// The items of "[...]" after the guard: nested patterns and one rest name.
std::optional<Pattern> parse_array_pattern_items(ParserState& p) {
    ++p.pos;
    Pattern pattern;
    pattern.kind = Pattern::Kind::Array;
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct(']')) {
            ++p.pos;
            break;
        }
        if (t.is_operator("...")) {
            take_rest(p, pattern);
            if (current_token(p).is_punct(']')) {
                ++p.pos;
                break;
            }
        } else {
            std::optional<Pattern> element = parse_pattern(p);
            if (!element) return std::nullopt;
            pattern.elements.push_back(std::move(*element));
        }
        if (!take_separator(p, ']')) break;
    }
    return pattern;
}

// Nested array patterns are the one way patterns recurse; each level takes
// an expression level so that deep nesting is reported, not a stack overflow.
std::optional<Pattern> parse_array_pattern(ParserState& p) {
    if (!enter_expr_depth(p, "expression")) return std::nullopt;
    std::optional<Pattern> pattern = parse_array_pattern_items(p);
    leave_expr_depth(p);
    return pattern;
}

// "{...}" names keys only; it cannot fail, it just stops at a stray token.
Pattern parse_dict_pattern(ParserState& p) {
    ++p.pos;
    Pattern pattern;
    pattern.kind = Pattern::Kind::Dict;
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct('}')) {
            ++p.pos;
            break;
        }
        if (t.is_operator("...")) {
            take_rest(p, pattern);
            if (current_token(p).is_punct('}')) {
                ++p.pos;
                break;
            }
        } else if (t.is_identifier()) {
            pattern.keys.push_back(t.text);
            ++p.pos;
        } else {
            break;
        }
        if (!take_separator(p, '}')) break;
    }
    return pattern;
}

// ---- match labels ------------------------------------------------------------

// "(binding)" after a case pattern. The ")" is consumed unexamined.
bool take_case_binding(ParserState& p, std::string& label) {
    ++p.pos;
    const Token& binding = take_token(p);
    if (!binding.is_identifier()) return false;
    ++p.pos;
    label += '(';
    label += binding.text;
    label += ')';
    return true;
}

// The label of one case: Name, Name(b), Enum::Variant or Enum::Variant(b).
// A bad name fails silently.
std::optional<std::string> parse_case_label(ParserState& p) {
    const Token& name = take_token(p);
    if (!name.is_identifier()) return std::nullopt;
    std::string label = name.text;
    if (current_token(p).is_punct('(')) {
        if (!take_case_binding(p, label)) return std::nullopt;
    } else if (current_token(p).is_operator("::")) {
        ++p.pos;
        const Token& variant = take_token(p);
        if (!variant.is_identifier()) return std::nullopt;
        label += "::";
        label += variant.text;
        if (current_token(p).is_punct('(') && !take_case_binding(p, label)) return std::nullopt;
    }
    return label;
}

// ---- imports -----------------------------------------------------------------

// `from` a dotted module path `import` a comma-separated list of names.
std::optional<Stmt> parse_from_import(ParserState& p) {
    ++p.pos;
    const TokenText* first = take_name(p, "Expected module name after 'from'");
    if (!first) return std::nullopt;
    std::string module = *first;
    while (current_token(p).is_punct('.')) {
        ++p.pos;
        const TokenText* segment =
            take_name(p, "Expected module path segment after '.' in from-import statement");
        if (!segment) return std::nullopt;
        module += '.';
        module += *segment;
    }
    if (!expect_keyword(p, "import", "after module name in from-import statement")) return std::nullopt;
    std::vector<std::string> symbols;
    for (;;) {
        const TokenText* symbol = take_name(p, "Expected imported symbol name");
        if (!symbol) return std::nullopt;
        symbols.push_back(*symbol);
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    return make_stmt<st::Import>(std::move(module), std::move(symbols));
}

}  // namespace

// ---- forms -------------------------------------------------------------------

// Named functions at statement level and struct methods; `self` may be a
// parameter here, unlike in function expressions.
std::optional<Stmt> parse_func_decl(ParserState& p, bool is_async) {
    ++p.pos;
    bool is_generator = false;
    if (current_token(p).is_operator("*")) {
        ++p.pos;
        is_generator = true;
    }
    const TokenText* name = take_name(p, "Expected function name after 'func'");
    if (!name) return std::nullopt;
    if (!expect_punct(p, '(', "after function name")) return std::nullopt;
    std::vector<std::string> params;
    std::vector<OptType> param_types;
    for (;;) {
        const Token& t = current_token(p);
        if (!t.is_identifier() && !t.is_keyword("self")) break;
        params.push_back(t.text);
        ++p.pos;
        param_types.push_back(parse_type_annotation(p));
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    if (!expect_punct(p, ')', "to close function parameter list")) return std::nullopt;
    OptType return_type = parse_return_type(p);
    std::optional<StmtList> body = parse_braced_block(p, FUNCTION_BODY);
    if (!body) return std::nullopt;
    return make_stmt<st::FuncDef>(*name, std::move(params), std::move(param_types), is_async,
                                  std::move(return_type), std::move(*body), is_generator);
}

// Struct bodies are forgiving: stray tokens are skipped, failed methods left
// out, so one bad member does not hide the rest of the declaration.
std::optional<Stmt> parse_struct(ParserState& p) {
    ++p.pos;
    const TokenText* name = take_name(p, "Expected struct name after 'struct'");
    if (!name) return std::nullopt;
    if (!expect_punct(p, '{', "to start struct body")) return std::nullopt;
    std::vector<std::pair<std::string, OptType>> fields;
    StmtList methods;
    for (;;) {
        const Token& t = current_token(p);
        if (t.is_punct('}') || t.is_eof()) break;
        bool member_async = false;
        if (t.is_keyword("async")) {
            ++p.pos;
            member_async = true;
        }
        const Token& member = current_token(p);
        if (member.is_keyword("func")) {
            // A failed method is left out; its errors stay recorded.
            std::optional<Stmt> method = parse_func_decl(p, member_async);
            if (method) methods.push_back(std::move(*method));
        } else if (member.is_identifier()) {
            ++p.pos;
            OptType type = parse_type_annotation(p);
            fields.emplace_back(member.text, std::move(type));
            if (current_token(p).is_punct(',')) ++p.pos;
        } else {
            ++p.pos;
        }
    }
    if (!expect_punct(p, '}', "to close struct body")) return std::nullopt;
    return make_stmt<st::StructDef>(*name, std::move(fields), std::move(methods));
}

// Variants are bare names; a trailing comma is allowed.
std::optional<Stmt> parse_enum(ParserState& p) {
    ++p.pos;
    const TokenText* name = take_name(p, "Expected enum name after 'enum'");
    if (!name) return std::nullopt;
    if (!expect_punct(p, '{', "to start enum body")) return std::nullopt;
    std::vector<std::string> variants;
    while (current_token(p).is_identifier()) {
        variants.push_back(take_token(p).text);
        if (!current_token(p).is_punct(',')) break;
        ++p.pos;
    }
    if (!expect_punct(p, '}', "to close enum body")) return std::nullopt;
    return make_stmt<st::EnumDef>(*name, std::move(variants));
}

// An `else if` chain is stored as an else branch holding one `If`.
std::optional<Stmt> parse_if(ParserState& p) {
    ++p.pos;
    std::optional<Expr> condition = parse_spanned_value(p);
    if (!condition) return std::nullopt;
    std::optional<StmtList> then_branch = parse_braced_block(p, IF_BLOCK);
    if (!then_branch) return std::nullopt;
    std::optional<StmtList> else_branch;
    if (current_token(p).is_keyword("else")) {
        ++p.pos;
        if (current_token(p).is_keyword("if")) {
            if (!enter_statement_nesting(p, ELSE_BLOCK.name)) return std::nullopt;
            std::optional<Stmt> nested = parse_if(p);
            leave_statement_nesting(p);
            if (!nested) return std::nullopt;
            else_branch.emplace();
            else_branch->push_back(std::move(*nested));
        } else {
            // A failed else block leaves the branch absent; the error stays.
            else_branch = parse_braced_block(p, ELSE_BLOCK);
        }
    }
    return make_stmt<st::If>(std::move(*condition), std::move(*then_branch), std::move(else_branch));
}

// `while` with a guarded condition and its body.
std::optional<Stmt> parse_while(ParserState& p) {
    ++p.pos;
    std::optional<Expr> condition = parse_spanned_value(p);
    if (!condition) return std::nullopt;
    std::optional<StmtList> body = parse_braced_block(p, WHILE_BODY);
    if (!body) return std::nullopt;
    return make_stmt<st::While>(std::move(*condition), std::move(*body));
}

// `loop` runs until left, or while its optional condition holds.
std::optional<Stmt> parse_loop(ParserState& p) {
    ++p.pos;
    std::optional<Expr> condition;
    if (current_token(p).is_keyword("while")) {
        ++p.pos;
        condition = parse_spanned_value(p);
        if (!condition) return std::nullopt;
    }
    std::optional<StmtList> body = parse_braced_block(p, LOOP_BODY);
    if (!body) return std::nullopt;
    return make_stmt<st::Loop>(std::move(condition), std::move(*body));
}

// The iterable is a postfix expression only, so its "{" can open the body.
std::optional<Stmt> parse_for(ParserState& p) {
    ++p.pos;
    const TokenText* var = take_name(p, "Expected loop variable name after 'for'");
    if (!var) return std::nullopt;
    if (!expect_keyword(p, "in", "in for loop")) return std::nullopt;
    std::optional<Expr> iterable = parse_postfix(p);
    if (!iterable) return std::nullopt;
    std::optional<StmtList> body = parse_braced_block(p, FOR_BODY);
    if (!body) return std::nullopt;
    return make_stmt<st::For>(*var, std::move(*iterable), std::move(*body));
}

// The handler always names the variable that receives the error.
std::optional<Stmt> parse_try(ParserState& p) {
    ++p.pos;
    std::optional<StmtList> try_block = parse_braced_block(p, TRY_BLOCK);
    if (!try_block) return std::nullopt;
    if (!expect_keyword(p, "except", "after try block")) return std::nullopt;
    const TokenText* var = take_name(p, "Expected exception variable after 'except'");
    if (!var) return std::nullopt;
    std::optional<StmtList> except_block = parse_braced_block(p, EXCEPT_BLOCK);
    if (!except_block) return std::nullopt;
    return make_stmt<st::TryExcept>(std::move(*try_block), *var, std::move(*except_block));
}

// The tokens written as "{", ":", ")" and the closing "}" of a match are
// consumed without being examined.
std::optional<Stmt> parse_match(ParserState& p) {
    ++p.pos;
    std::optional<Expr> value = parse_spanned_value(p);
    if (!value) return std::nullopt;
    ++p.pos;
    std::vector<std::pair<std::string, StmtList>> cases;
    std::optional<StmtList> default_case;
    for (;;) {
        const Token& t = current_token(p);
        if (t.kind != TokenKind::Keyword) break;
        if (text_equals(t.text, "default")) {
            p.pos += 2;
            std::optional<StmtList> body = parse_braced_block(p, MATCH_DEFAULT_BLOCK);
            if (!body) return std::nullopt;
            default_case = std::move(*body);
        } else if (text_equals(t.text, "case")) {
            ++p.pos;
            std::optional<std::string> label = parse_case_label(p);
            if (!label) return std::nullopt;
            ++p.pos;
            std::optional<StmtList> body = parse_braced_block(p, MATCH_CASE_BLOCK);
            if (!body) return std::nullopt;
            cases.emplace_back(std::move(*label), std::move(*body));
        } else {
            break;
        }
    }
    ++p.pos;
    return make_stmt<st::Match>(std::move(*value), std::move(cases), std::move(default_case));
}

// `import name` and `from path import names` share one entry.
std::optional<Stmt> parse_import(ParserState& p) {
    if (current_token(p).is_keyword("from")) return parse_from_import(p);
    ++p.pos;
    const TokenText* module = take_name(p, "Expected module name after 'import'");
    if (!module) return std::nullopt;
    return make_stmt<st::Import>(*module, std::nullopt);
}

// The guard stands before the keyword is consumed, so an overlong chain of
// prefixes is reported at the `export` that exceeds the limit.
std::optional<Stmt> parse_export(ParserState& p) {
    if (!enter_statement_nesting(p, "export statement")) return std::nullopt;
    ++p.pos;
    std::optional<Stmt> inner = parse_statement(p);
    leave_statement_nesting(p);
    if (!inner) return std::nullopt;
    return make_stmt<st::Export>(Box<Stmt>(std::move(*inner)));
}

// The statements a spawned task runs.
std::optional<Stmt> parse_spawn(ParserState& p) {
    ++p.pos;
    std::optional<StmtList> body = parse_braced_block(p, SPAWN_BLOCK);
    if (!body) return std::nullopt;
    return make_stmt<st::Spawn>(std::move(*body));
}

// Tests are named by a string literal, not an identifier.
std::optional<Stmt> parse_test(ParserState& p) {
    ++p.pos;
    const Token& name = take_token(p);
    if (name.kind != TokenKind::String) {
        record_error(p, "Expected test name string after 'test'");
        return std::nullopt;
    }
    std::optional<StmtList> body = parse_braced_block(p, TEST_BODY);
    if (!body) return std::nullopt;
    return make_stmt<st::Test>(name.text, std::move(*body));
}

// A named group whose body holds its tests and fixtures.
std::optional<Stmt> parse_test_group(ParserState& p) {
    ++p.pos;
    const Token& name = take_token(p);
    if (name.kind != TokenKind::String) {
        record_error(p, "Expected group name string after 'test_group'");
        return std::nullopt;
    }
    std::optional<StmtList> tests = parse_braced_block(p, TEST_GROUP_BODY);
    if (!tests) return std::nullopt;
    return make_stmt<st::TestGroup>(name.text, std::move(*tests));
}

// A setup fixture; its block is all it holds.
std::optional<Stmt> parse_test_setup(ParserState& p) {
    ++p.pos;
    std::optional<StmtList> body = parse_braced_block(p, TEST_SETUP_BLOCK);
    if (!body) return std::nullopt;
    return make_stmt<st::TestSetup>(std::move(*body));
}

// A teardown fixture; its block is all it holds.
std::optional<Stmt> parse_test_teardown(ParserState& p) {
    ++p.pos;
    std::optional<StmtList> body = parse_braced_block(p, TEST_TEARDOWN_BLOCK);
    if (!body) return std::nullopt;
    return make_stmt<st::TestTeardown>(std::move(*body));
}

// ---- entry points --------------------------------------------------------------

// A full expression without its own span, for callers that record one
// themselves or none.
std::optional<Expr> parse_guarded_pipe(ParserState& p) {
    if (!enter_expr_depth(p, "expression")) return std::nullopt;
    std::optional<Expr> value = parse_pipe(p);
    leave_expr_depth(p);
    return value;
}

// Fails without recording or consuming anything when no pattern starts here.
std::optional<Pattern> parse_pattern(ParserState& p) {
    const Token& t = current_token(p);
    if (t.is_identifier()) {
        ++p.pos;
        Pattern pattern;
        if (text_equals(t.text, "_")) return pattern;
        pattern.kind = Pattern::Kind::Identifier;
        pattern.name = t.text;
        return pattern;
    }
    if (t.is_punct('[')) return parse_array_pattern(p);
    if (t.is_punct('{')) return parse_dict_pattern(p);
    return std::nullopt;
}

// Every statement it yields gets a span, after the spans of its parts.
std::optional<Stmt> parse_statement(ParserState& p) {
    uint64_t start = p.pos;
    std::optional<Stmt> stmt = dispatch_statement(p);
    if (stmt) record_span(p, 0, start, p.pos);
    return stmt;
}

// The one entry for whole source texts: every statement, every error found
// on the way, and recovery so that one bad statement hides no others.
ParsedProgram parse_program(ParserState& p) {
    p.errors.clear();
    p.error_count = 0;
    p.spans.clear();
    ParsedProgram program;
    for (;;) {
        // Nothing before a top-level statement is read again.
        p.tokens.release_before(p.pos);
        while (current_token(p).is_punct(';')) ++p.pos;
        if (current_token(p).is_eof()) break;
        uint64_t errors_before = p.error_count;
        uint64_t start = p.pos;
        std::optional<Stmt> stmt = parse_statement(p);
        if (stmt) {
            program.statements.push_back(std::move(*stmt));
            continue;
        }
        if (p.error_count == errors_before) record_error(p, "Invalid statement");
        if (p.pos == start) ++p.pos;
        synchronize(p);
    }
    program.unlisted_errors = p.error_count - p.errors.size();
    program.errors = std::move(p.errors);
    program.spans = std::move(p.spans);
    p.errors.clear();
    p.error_count = 0;
    p.spans.clear();
    return program;
}

// For callers that want a clean program or nothing.
StmtList parse_module_source(ParserState& p) {
    ParsedProgram program = parse_program(p);
    if (!program.errors.empty()) return {};
    return std::move(program.statements);
}

}  // namespace zorv
