/*
 * Pins down how statements parse and how the parser recovers: tables map source text to a tree
 * dump, to the full list of errors or to the recorded spans. Other tests cover token lists with
 * nothing in them, the all-or-nothing module entry point and nesting far beyond the limits. The
 * last test runs the same source through a whole token list and through on-demand lexing and
 * requires equal trees, errors and spans. Expected columns count from 1 and are tied to the exact
 * spacing of the sources.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "parse_support.hpp"

namespace zorv {
namespace {

using test::error_lines;
using test::parse_source;

// kind@line:start-end, for one-line sources.
std::vector<std::string> span_lines(const ParsedProgram& program) {
    // Keeps the order in which the parser recorded the spans, because that order is itself under
    // test.
    std::vector<std::string> lines;
    for (const SyntaxSpan& s : program.spans) {
        // The line is taken from the start alone, so a span that ended on a later line would look
        // as if it ended on the first.
        lines.push_back(std::to_string(s.kind) + "@" + std::to_string(s.span.start.line) + ":" +
                        std::to_string(s.span.start.column) + "-" + std::to_string(s.span.end.column));
    }
    return lines;
}

// The expression tests define a type of the same name; the unnamed namespace keeps the two apart
// when both are linked into one program.
struct TreeCase {
    const char* source;
    const char* tree;
};

// A leading "[" or "{" is settled by what follows: "[a, b] := p" becomes a Let with an array
// pattern, while "[1, 2]" stays a literal. Compound assignment has no node of its own: "x += 2"
// turns into an Assign of x + 2, and "a.b[i] %= 3" therefore holds its target twice, once as the
// target and once as the left operand.
TEST(ParserStatements, ParsesEachFormToItsTree) {
    // Semicolons are optional and may be repeated, as ";;let x = 1 let y := 2;" shows, and "=" and
    // ":=" give the same Let. Match patterns are stored as text such as "Color::Rgb(c)". In a
    // struct body the stray 5 after the last method is passed over without an error.
    const TreeCase cases[] = {
        {"", "[]"},
        {";;let x = 1 let y := 2;",
         "[Let { pattern: Identifier(\"x\"), value: Int(1), mutable: false, type_annotation: None }, "
         "Let { pattern: Identifier(\"y\"), value: Int(2), mutable: false, type_annotation: None }]"},
        {"mut y: int = 1",
         "[Let { pattern: Identifier(\"y\"), value: Int(1), mutable: true, type_annotation: Some(Int) }]"},
        {"let [a, _, [b], ...rest] = pair",
         "[Let { pattern: Array { elements: [Identifier(\"a\"), Ignore, Array { elements: "
         "[Identifier(\"b\")], rest: None }], rest: Some(\"rest\") }, value: Identifier(\"pair\"), "
         "mutable: false, type_annotation: None }]"},
        {"{x, ...others} = d",
         "[Let { pattern: Dict { keys: [\"x\"], rest: Some(\"others\") }, value: Identifier(\"d\"), "
         "mutable: false, type_annotation: None }]"},
        {"[a, b] := p",
         "[Let { pattern: Array { elements: [Identifier(\"a\"), Identifier(\"b\")], rest: None }, "
         "value: Identifier(\"p\"), mutable: false, type_annotation: None }]"},
        {"[1, 2]", "[ExprStmt(ArrayLiteral([Single(Int(1)), Single(Int(2))]))]"},
        {"{\"k\": 1}", "[ExprStmt(DictLiteral([Pair(String(\"k\"), Int(1))]))]"},
        {"x += 2",
         "[Assign { target: Identifier(\"x\"), value: BinaryOp { left: Identifier(\"x\"), op: \"+\", "
         "right: Int(2) } }]"},
        {"a.b[i] %= 3",
         "[Assign { target: IndexAccess { object: FieldAccess { object: Identifier(\"a\"), field: \"b\" }, "
         "index: Identifier(\"i\") }, value: BinaryOp { left: IndexAccess { object: FieldAccess { object: "
         "Identifier(\"a\"), field: \"b\" }, index: Identifier(\"i\") }, op: \"%\", right: Int(3) } }]"},
        {"f(x)", "[ExprStmt(Call { function: Identifier(\"f\"), args: [Identifier(\"x\")] })]"},
        {"if a == 1 { } else if b == 2 { } else { c }",
         "[If { condition: BinaryOp { left: Identifier(\"a\"), op: \"==\", right: Int(1) }, then_branch: [], "
         "else_branch: Some([If { condition: BinaryOp { left: Identifier(\"b\"), op: \"==\", right: Int(2) }, "
         "then_branch: [], else_branch: Some([ExprStmt(Identifier(\"c\"))]) }]) }]"},
        {"loop { break } loop while i < 3 { continue }",
         "[Loop { condition: None, body: [Break] }, Loop { condition: Some(BinaryOp { left: "
         "Identifier(\"i\"), op: \"<\", right: Int(3) }), body: [Continue] }]"},
        {"while ok() { }",
         "[While { condition: Call { function: Identifier(\"ok\"), args: [] }, body: [] }]"},
        {"for x in items.values() { }",
         "[For { var: \"x\", iterable: MethodCall { object: Identifier(\"items\"), method: \"values\", "
         "args: [] }, body: [] }]"},
        {"try { } except e { }", "[TryExcept { try_block: [], except_var: \"e\", except_block: [] }]"},
        {"match v { case Some(x): { } case Color::Red: { } case Color::Rgb(c): { } default: { } }",
         "[Match { value: Identifier(\"v\"), cases: [(\"Some(x)\", []), (\"Color::Red\", []), "
         "(\"Color::Rgb(c)\", [])], default: Some([]) }]"},
        // The separators and outer braces of a match are taken unexamined.
        {"match v x case None = { } default - { } ;",
         "[Match { value: Identifier(\"v\"), cases: [(\"None\", [])], default: Some([]) }]"},
        {"import a from a.b.c import x, y",
         "[Import { module: \"a\", symbols: None }, Import { module: \"a.b.c\", symbols: Some([\"x\", "
         "\"y\"]) }]"},
        {"export func* f(self, n: int) -> bool { return }",
         "[Export { stmt: FuncDef { name: \"f\", params: [\"self\", \"n\"], param_types: [None, Some(Int)], "
         "is_async: false, return_type: Some(Bool), body: [Return(None)], is_generator: true } }]"},
        {"async func g() { return 1 }",
         "[FuncDef { name: \"g\", params: [], param_types: [], is_async: true, return_type: None, "
         "body: [Return(Some(Int(1)))], is_generator: false }]"},
        {"struct P { x: int, y, async func m() { } 5 }",
         "[StructDef { name: \"P\", fields: [(\"x\", Some(Int)), (\"y\", None)], methods: [FuncDef { "
         "name: \"m\", params: [], param_types: [], is_async: true, return_type: None, body: [], "
         "is_generator: false }] }]"},
        {"enum Color { Red, Green, }", "[EnumDef { name: \"Color\", variants: [\"Red\", \"Green\"] }]"},
        {"test \"adds\" { } test_group \"g\" { test_setup { } test_teardown { } } spawn { }",
         "[Test { name: \"adds\", body: [] }, TestGroup { name: \"g\", tests: [TestSetup { body: [] }, "
         "TestTeardown { body: [] }] }, Spawn { body: [] }]"},
        {"const N: int = 3", "[Const { name: \"N\", value: Int(3), type_annotation: Some(Int) }]"},
        {"return", "[Return(None)]"},
    };
    for (const TreeCase& c : cases) {
        ParsedProgram program = parse_source(c.source);
        // Checked together with the tree, since a statement list that looks right could still come
        // with errors that recovery left behind.
        EXPECT_EQ(error_lines(program), std::vector<std::string>{}) << c.source;
        EXPECT_EQ(program_debug_compact(program.statements), c.tree) << c.source;
    }
}

// A row lists every error of its source in order, so a follow-on error that appears or vanishes
// fails the case as well.
struct ErrorCase {
    const char* source;
    std::vector<std::string> errors;
};

// A wrong token where a name belongs is consumed first, so the error sits on the next one: in
// "const 5 = 1" the 5 is at column 7 and the error at 9. A missing keyword or brace is reported at
// the token found instead, as in "from a x" at column 8. An unknown type leaves the error on the
// colon: "let x: Foo = 1" reports column 6, not Foo at 8.
TEST(ParserStatements, ReportsErrorsAndResynchronises) {
    // Two errors in one row often trace a failed statement and the restart. In "let 5 = x" the
    // pattern fails without a message of its own at column 5; parsing resumes there, 5 stands as
    // an expression, and then "=" at 7 cannot start one, which is reported at x, column 9.
    const ErrorCase cases[] = {
        {"let x: Foo = 1",
         {"1:6 Expected assignment operator (':=' or '=') in let declaration but found Punctuation(':')"}},
        {"f() = 1", {"1:7 Invalid assignment target"}},
        // A name-led statement is parsed once, so an error inside it is too.
        {"f(+)", {"1:4 Expected expression"}},
        {"a = b = c",
         {"1:7 Chained assignment is not supported; split the assignment into separate statements"}},
        // A silent failure becomes "Invalid statement"; recovery resumes at 5.
        {"let 5 = x", {"1:5 Invalid statement", "1:9 Expected expression"}},
        {"match v { case 5: { } } x", {"1:17 Invalid statement", "1:25 Expected expression"}},
        {"self.x = 1", {"1:10 Expected expression"}},
        // ";" ends the skipping, so "*" is read as the next statement.
        {"let = ; * y", {"1:5 Invalid statement", "1:11 Expected expression"}},
        {"try { } except { } x",
         {"1:18 Expected exception variable after 'except'", "1:20 Expected expression"}},
        {"try { }", {"1:8 Expected 'except' after try block but found Eof"}},
        {"from a import x,", {"1:17 Expected imported symbol name"}},
        {"from a. import x", {"1:16 Expected module path segment after '.' in from-import statement"}},
        {"from a x", {"1:8 Expected 'import' after module name in from-import statement but found "
                      "Identifier(\"x\")"}},
        {"import a.b", {"1:10 Expected expression"}},
        {"func (x) { }", {"1:7 Expected function name after 'func'", "1:10 Expected expression"}},
        {"for x in a + b { }", {"1:12 Expected '{' to start for loop body but found Operator(\"+\")"}},
        {"for 1 in a { }", {"1:7 Expected loop variable name after 'for'"}},
        {"if a == 1 { } else x", {"1:20 Expected '{' to start else block but found Identifier(\"x\")"}},
        {"async x", {"1:7 Expected 'func' after 'async'"}},
        {"const 5 = 1", {"1:9 Expected constant name after 'const'"}},
        {"struct 5 { }", {"1:10 Expected struct name after 'struct'"}},
        {"enum E { A B }",
         {"1:12 Expected '}' to close enum body but found Identifier(\"B\")", "1:15 Expected expression"}},
        {"test adds { }", {"1:11 Expected test name string after 'test'"}},
        {"test_group 1 { }", {"1:14 Expected group name string after 'test_group'"}},
        {"while x == 1 { ", {"1:16 Expected '}' to close while body but found Eof"}},
        // Inside a block too, a silent failure is reported where it stopped.
        {"func f() { let }", {"1:16 Invalid statement"}},
        {"if a { while b { x = 1; let } }", {"1:29 Invalid statement"}},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(error_lines(parse_source(c.source)), c.errors) << c.source;
    }
}

// Checks what survives a failure instead of the wording of the errors. Statements completed before
// or after the bad spot have to stay in the tree, as in "import a.b", which keeps the import of a
// and then reads b as an expression.
TEST(ParserStatements, RecoveryKeepsTheStatementsAround) {
    struct Case {
        const char* source;
        const char* tree;
    };
    const Case cases[] = {
        // A stray "}" fails alone; the declaration after it parses.
        {"} let x = 1",
         "[Let { pattern: Identifier(\"x\"), value: Int(1), mutable: false, type_annotation: None }]"},
        // Recovery skips `struct` and resumes at the name.
        {") struct S { }", "[ExprStmt(StructInstance { name: \"S\", fields: [] })]"},
        // A failed else block leaves the `if` standing without it.
        {"if a == 1 { } else x",
         "[If { condition: BinaryOp { left: Identifier(\"a\"), op: \"==\", right: Int(1) }, then_branch: [], "
         "else_branch: None }, ExprStmt(Identifier(\"x\"))]"},
        {"import a.b",
         "[Import { module: \"a\", symbols: None }, ExprStmt(Identifier(\"b\"))]"},
    };
    for (const Case& c : cases) {
        ParsedProgram program = parse_source(c.source);
        // Without this check a row whose source had become valid would still pass on its tree
        // alone.
        EXPECT_FALSE(program.errors.empty()) << c.source;
        EXPECT_EQ(program_debug_compact(program.statements), c.tree) << c.source;
    }
}

// Spans are appended as constructs finish, so inner ones come first and a statement follows its
// own expression. In the first row h() closes at column 26, then the function around it at 28,
// then the call of g at 29, and so outwards. Parsing a statement twice would show up as duplicate
// entries, multiplied at each level of nesting.
TEST(ParserStatements, RecordsEachSpanOnceInCompletionOrder) {
    struct Case {
        const char* source;
        std::vector<std::string> spans;
    };
    // Patterns leave no span of their own: "[a, b] = p" records just the value at 10-11 and the
    // statement. An exported declaration is recorded as a statement in its own right, 8-19, before
    // the export around it, 1-19.
    const Case cases[] = {
        // Each statement is parsed once, so nested bodies cost no repeats.
        {"f(func() { g(func() { h() }) })",
         {"1@1:23-26", "0@1:23-26", "1@1:14-28", "1@1:12-29", "0@1:12-29", "1@1:3-31", "1@1:1-32",
          "0@1:1-32"}},
        {"let x = a + 1; y = f(z)",
         {"1@1:9-14", "0@1:1-14", "1@1:16-17", "1@1:22-23", "1@1:20-24", "0@1:16-24"}},
        {"[a, b] = p", {"1@1:10-11", "0@1:1-11"}},
        {"[1, 2]", {"1@1:1-7", "0@1:1-7"}},
        {"if c { x }", {"1@1:4-5", "1@1:8-9", "0@1:8-9", "0@1:1-11"}},
        {"export const N = 1", {"1@1:18-19", "0@1:8-19", "0@1:1-19"}},
    };
    for (const Case& c : cases) {
        ParsedProgram program = parse_source(c.source);
        EXPECT_TRUE(program.errors.empty()) << c.source;
        EXPECT_EQ(span_lines(program), c.spans) << c.source;
    }
}

TEST(ParserStatements, EmptyInputAndModuleSource) {
    // Both an empty list and a list with one default token have to count as an empty program. The
    // loop variable is a copy because elements of an initializer list are const and the tokens are
    // moved out below.
    for (std::vector<Token> tokens : {std::vector<Token>{}, std::vector<Token>{Token{}}}) {
        ParserState p = ParserState::make(std::move(tokens));
        ParsedProgram program = parse_program(p);
        EXPECT_TRUE(program.statements.empty());
        EXPECT_TRUE(program.errors.empty());
        EXPECT_TRUE(program.spans.empty());
    }

    // Reports how many statements the module entry point returns. It also requires that the state
    // holds neither errors nor spans afterwards, even when the source does not parse.
    auto module_source = [](std::string_view source) {
        ParserState p = ParserState::make(tokenize(source, std::nullopt).tokens);
        StmtList statements = parse_module_source(p);
        EXPECT_TRUE(p.errors.empty() && p.spans.empty());
        return statements.size();
    };
    EXPECT_EQ(module_source("let a = 1 let b = 2"), 2u);
    // One bad statement discards the whole module: the result is 0, although the let before the
    // stray parenthesis is valid by itself. This differs from parse_program, which keeps the
    // statements around an error.
    EXPECT_EQ(module_source("let a = 1 ) let b = 2"), 0u);
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    // The total size is known, so one allocation is enough even for the 200000-fold inputs.
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Hostile nesting of any construct ends in a depth error, never a crash.
TEST(ParserStatements, DeepNestingIsAnErrorNotAStackOverflow) {
    constexpr size_t depth = 200000;
    // The pieces cover separate ways to recurse: literals and patterns, unary operators, exports,
    // else-if chains, blocks, functions as call arguments, and indexing. A chain of "else if"
    // needs no open brace to nest, since every further if sits inside the else branch of the one
    // before.
    const char* const pieces[] = {"[", "(", "{", "-", "export ", "if a == 1 { } else ", "while b { ",
                                  "func f() { ", "f(func() { ", "a["};
    for (const char* piece : pieces) {
        ParsedProgram program = parse_source(repeat(piece, depth));
        ASSERT_FALSE(program.errors.empty()) << piece;
        // Only the first error is examined. Recovery starts again inside the remaining text and
        // can add more errors after it.
        EXPECT_TRUE(program.errors[0].message.starts_with("Maximum ")) << piece << ": "
                                                                        << program.errors[0].message;
    }
}

TEST(ParserStatements, DeepPatternsAndExportsReportOneErrorPerAttempt) {
    // The failing pattern is not read again as a literal: the second error
    // comes from the next attempt, which resumes at the offending "[".
    ParsedProgram pattern = parse_source(repeat("[", 1000));
    // Must hold before the two indexed reads below, so it is an ASSERT.
    ASSERT_GE(pattern.errors.size(), 2u);
    EXPECT_EQ(error_lines(pattern)[0],
              "1:257 Maximum expression nesting depth of 256 exceeded while parsing expression");
    // The second attempt starts at column 257 with a fresh budget and fails 256 brackets later, at
    // 257 + 256 = 513. Reading the first brackets again as a literal would put the second error at
    // a column already covered.
    EXPECT_EQ(error_lines(pattern)[1],
              "1:513 Maximum expression nesting depth of 256 exceeded while parsing expression");

    ParsedProgram let = parse_source("let " + repeat("[", 300) + "a" + repeat("]", 300) + " = v");
    // The prefix "let " is four columns wide, so the 257th bracket is at 4 + 257 = 261.
    EXPECT_EQ(error_lines(let)[0],
              "1:261 Maximum expression nesting depth of 256 exceeded while parsing expression");

    // Exactly 256 brackets fit in a pattern: they use up the budget, and the name inside needs no
    // further level.
    ParsedProgram nested = parse_source(repeat("[", 256) + "a" + repeat("]", 256) + " = v");
    EXPECT_TRUE(nested.errors.empty());
    ASSERT_EQ(nested.statements.size(), 1u);
    EXPECT_TRUE(nested.statements[0].is<st::Let>());

    // Exports draw on the block budget of 128 although they open no brace. With seven columns per
    // "export ", the 129th starts at 128 * 7 + 1 = 897.
    ParsedProgram exports = parse_source(repeat("export ", 200) + "let x = 1");
    EXPECT_EQ(error_lines(exports)[0],
              "1:897 Maximum block nesting depth of 128 exceeded while parsing export statement");
}

// Lexing on demand keeps a window of token chunks and views the source; it
// must read exactly what a whole token list reads, across chunk borders,
// releases, escapes, long names and errors at the end.
TEST(ParserStatements, OnDemandLexingParsesLikeAWholeTokenList) {
    // The doubled backslash leaves a \t escape for the lexer under test to decode. Every copy also
    // has an interpolation, a negative float and nested literals, so these fall at many different
    // offsets over the 300 copies.
    const std::string body = repeat(
        "func f(a, b) {\n  let s = \"a\\tb ${a + b} \" + \"plain\"\n"
        "  if a.field_with_a_long_name_over_sixteen >= -2.5 { return [1, {k: b}] }\n}\n",
        300);
    // The three inputs end cleanly, in the middle of an assignment, and with a bad let followed by
    // an unclosed block, so errors are also compared far from the start. The strings live until
    // the loop ends, which matters because the on-demand state views the source instead of owning
    // it.
    for (const std::string& source : {body, body + "x = ", body + "let 5 = 1\nwhile y {"}) {
        LexResult lexed = tokenize(source, std::nullopt);
        ASSERT_TRUE(lexed.errors.empty());
        ParserState whole = ParserState::make(std::move(lexed.tokens));
        ParsedProgram expected = parse_program(whole);

        ParserState streamed = ParserState::make_on_demand(source, std::nullopt);
        ParsedProgram got = parse_program(streamed);
        // Lexing happens while the parser asks for tokens, so lexical errors can be judged only
        // after parse_program has returned.
        EXPECT_TRUE(streamed.tokens.lex_errors().empty());
        EXPECT_EQ(program_debug_compact(got.statements), program_debug_compact(expected.statements));
        EXPECT_EQ(error_lines(got), error_lines(expected));
        // Spans are compared as they are, offsets included, so a token whose position drifted at a
        // chunk border fails here even when the trees agree.
        EXPECT_EQ(got.spans, expected.spans);
    }

    // Kept in a named variable that outlives the parser state reading from it. The "@" comes after
    // the full body, so the error has to be found late in the text.
    const std::string bad = body + "let c = @\nlet d = 1";
    ParserState streamed = ParserState::make_on_demand(bad, std::string("m.zorv"));
    // The parsed program is not needed; the call is made to pull the tokens through the lexer,
    // which fills the list of lexical errors.
    parse_program(streamed);
    // Both sides receive the same second argument, and the full lists have to be equal, not just
    // their lengths.
    EXPECT_EQ(streamed.tokens.lex_errors(), tokenize(bad, std::string("m.zorv")).errors);
}

}  // namespace
}  // namespace zorv
