/*
 * Pins down how expressions parse: source text goes through parse_source, and the result is
 * compared with literal expectations as a compact tree dump, as error lines or as recorded spans.
 * Tables of cases are walked by a loop that streams the source into the failure message. Small
 * string builders make inputs that land exactly on a limit and one step past it, so the expected
 * columns follow from token widths and shift when a builder or prefix changes. The last test
 * drives ParserState directly, to check the cursor at and beyond the end of the tokens.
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

// An empty string means the parse had no errors, so accepted and rejected inputs can share one
// table. The conditional yields a std::string by value, which copies the line out before the
// temporary vector from error_lines is destroyed.
std::string first_error(std::string_view source) {
    ParsedProgram program = parse_source(source);
    return program.errors.empty() ? "" : error_lines(program).front();
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    // Reserving the final size up front spares the 200000-fold inputs repeated regrowth. With n =
    // 0 the result is empty.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// `n` copies of `item` joined by `separator`.
std::string joined(std::string_view item, std::string_view separator, size_t n) {
    // Starting from one item means n = 0 still gives one. The loop adds n - 1 separators:
    // joined("1", "+", 3) is "1+1+1". A one-character item and separator give 2n - 1 characters,
    // which the expected columns below depend on.
    std::string out(item);
    for (size_t i = 1; i < n; ++i) {
        out += separator;
        out += item;
    }
    return out;
}

// The source has to lex without errors, because parse_source expects that before it parses. The
// tree is the dump of the whole statement list, so it also fixes how many statements the source
// splits into.
struct TreeCase {
    const char* source;
    const char* tree;
};

TEST(ParserExpressions, ParsesToTrees) {
    // Adjacent expressions need no separator, so some inputs split in two without an error. "p.q {
    // x: 1 }" is a field access followed by a dictionary, since the struct literal form needs a
    // bare name before the brace. In "if x { y() }" even a bare name leaves the brace to the
    // block.
    const TreeCase cases[] = {
        // precedence and associativity
        {"a - b - c",
         R"([ExprStmt(BinaryOp { left: BinaryOp { left: Identifier("a"), op: "-", right: Identifier("b") }, op: "-", right: Identifier("c") })])"},
        {"a |> f |> g",
         R"([ExprStmt(BinaryOp { left: BinaryOp { left: Identifier("a"), op: "|>", right: Identifier("f") }, op: "|>", right: Identifier("g") })])"},
        {"a ?? b || c",
         R"([ExprStmt(BinaryOp { left: Identifier("a"), op: "??", right: BinaryOp { left: Identifier("b"), op: "||", right: Identifier("c") } })])"},
        {"a || b && c",
         R"([ExprStmt(BinaryOp { left: Identifier("a"), op: "||", right: BinaryOp { left: Identifier("b"), op: "&&", right: Identifier("c") } })])"},
        {"a < b == c",
         R"([ExprStmt(BinaryOp { left: BinaryOp { left: Identifier("a"), op: "<", right: Identifier("b") }, op: "==", right: Identifier("c") })])"},
        {"1 + 2 * 3 % 4",
         R"([ExprStmt(BinaryOp { left: Int(1), op: "+", right: BinaryOp { left: BinaryOp { left: Int(2), op: "*", right: Int(3) }, op: "%", right: Int(4) } })])"},
        {"-a * b",
         R"([ExprStmt(BinaryOp { left: UnaryOp { op: "-", operand: Identifier("a") }, op: "*", right: Identifier("b") })])"},
        {"!-x", R"([ExprStmt(UnaryOp { op: "!", operand: UnaryOp { op: "-", operand: Identifier("x") } })])"},
        {"x |> f(1)",
         R"([ExprStmt(BinaryOp { left: Identifier("x"), op: "|>", right: Call { function: Identifier("f"), args: [Int(1)] } })])"},
        // postfix chains
        {"f()(2)", R"([ExprStmt(Call { function: Call { function: Identifier("f"), args: [] }, args: [Int(2)] })])"},
        {"p.x.m(1,)[0]",
         R"([ExprStmt(IndexAccess { object: MethodCall { object: FieldAccess { object: Identifier("p"), field: "x" }, method: "m", args: [Int(1)] }, index: Int(0) })])"},
        {"a?.b", R"([ExprStmt(BinaryOp { left: Identifier("a"), op: "?.", right: String("b") })])"},
        {"f(x)?", R"([ExprStmt(Try(Call { function: Identifier("f"), args: [Identifier("x")] }))])"},
        {"a.(b)", R"([ExprStmt(Identifier("a")), ExprStmt(Identifier("b"))])"},
        // tags and throw
        {"Color::Rgb(1, 2, 3)", R"([ExprStmt(Tag("Color::Rgb", [Int(1), Int(2), Int(3)]))])"},
        {"(Color::Red) == c",
         R"([ExprStmt(BinaryOp { left: Tag("Color::Red", []), op: "==", right: Identifier("c") })])"},
        {"throw(e)", R"([ExprStmt(Tag("throw", [Identifier("e")]))])"},
        {"throw + 1", R"([ExprStmt(BinaryOp { left: Identifier("throw"), op: "+", right: Int(1) })])"},
        // struct literals and blocks after a bare name
        {"Point { x: 1, y: 2 }",
         R"([ExprStmt(StructInstance { name: "Point", fields: [("x", Int(1)), ("y", Int(2))] })])"},
        {"Point {}", R"([ExprStmt(StructInstance { name: "Point", fields: [] })])"},
        {"if x { y() }",
         R"([If { condition: Identifier("x"), then_branch: [ExprStmt(Call { function: Identifier("y"), args: [] })], else_branch: None }])"},
        {"p.q { x: 1 }",
         R"([ExprStmt(FieldAccess { object: Identifier("p"), field: "q" }), ExprStmt(DictLiteral([Pair(Identifier("x"), Int(1))]))])"},
        // literals
        {"[1, 2,]", R"([ExprStmt(ArrayLiteral([Single(Int(1)), Single(Int(2))]))])"},
        {"[...xs, (a && b)]",
         R"([ExprStmt(ArrayLiteral([Spread(Identifier("xs")), Single(BinaryOp { left: Identifier("a"), op: "&&", right: Identifier("b") })]))])"},
        {R"({...d, "k": 1,})", R"([ExprStmt(DictLiteral([Spread(Identifier("d")), Pair(String("k"), Int(1))]))])"},
        {"(2.5) true None null self",
         R"([ExprStmt(Float(2.5)), ExprStmt(Bool(true)), ExprStmt(None), ExprStmt(Identifier("null")), ExprStmt(Identifier("self"))])"},
        {R"(Some(Ok(Err("e"))))", R"([ExprStmt(Some(Ok(Err(String("e")))))])"},
        {"yield; yield x; await f()",
         R"([ExprStmt(Yield(None)), ExprStmt(Yield(Some(Identifier("x")))), ExprStmt(Await(Call { function: Identifier("f"), args: [] }))])"},
        // interpolation, nested through the sub-parser
        {R"("a${b + 1}c")",
         R"([ExprStmt(InterpolatedString([Text("a"), Expr(BinaryOp { left: Identifier("b"), op: "+", right: Int(1) }), Text("c")]))])"},
        {R"("${"${x}"}")", R"([ExprStmt(InterpolatedString([Expr(InterpolatedString([Expr(Identifier("x"))]))]))])"},
        // function expressions
        {"x = func*(a, b: int) -> string { }",
         R"([Assign { target: Identifier("x"), value: Function { params: ["a", "b"], param_types: [None, Some(Int)], return_type: Some(String), body: [], is_generator: true, is_async: false } }])"},
        {"f = async func(o: Option<Result<int, string>>,) { return 1 }",
         R"([Assign { target: Identifier("f"), value: Function { params: ["o"], param_types: [Some(Option { inner_type: Result { ok_type: Int, err_type: String } })], return_type: None, body: [Return(Some(Int(1)))], is_generator: false, is_async: true } }])"},
    };
    for (const TreeCase& c : cases) {
        ParsedProgram program = parse_source(c.source);
        // Comparing with an empty vector, rather than testing for emptiness, makes a failure print
        // the unexpected errors.
        EXPECT_EQ(error_lines(program), std::vector<std::string>{}) << c.source;
        EXPECT_EQ(program_debug_compact(program.statements), c.tree) << c.source;
    }
}

// The errors are the complete list in reporting order, including those that follow from recovery
// after the first one.
struct ErrorCase {
    const char* source;
    std::vector<std::string> errors;
};

// "Expected expression" is placed one token after the one that could not start an expression. In
// "x == Color::Red" the "::" at column 11 is refused and the error lands on Red at 13. A missing
// closing token is reported at the token found in its place, so nested constructs can report the
// same column twice: "(f(a: 1))" gives two errors at 5, for the call and for the parentheses.
TEST(ParserExpressions, ReportsErrorsWithPositions) {
    // Errors from inside an interpolated string carry the position of the token after the string
    // in the outer source. In "${a +}" x the string covers columns 1 to 8, and the failure of its
    // inner expression is reported at x, column 10.
    const ErrorCase cases[] = {
        {"x == Color::Red", {"1:13 Expected expression"}},
        {"Color::5", {"1:8 Expected variant name after '::'"}},
        {"f(Color::5, 1)", {"1:10 Expected variant name after '::'"}},
        {"f(...xs)",
         {"1:6 Expected expression", R"(1:6 Expected ')' to close function call arguments but found Identifier("xs"))",
          "1:9 Expected expression"}},
        {"(f(a: 1))",
         {"1:5 Expected ')' to close function call arguments but found Punctuation(':')",
          "1:5 Expected ')' to close parenthesized expression but found Punctuation(':')",
          "1:9 Expected expression"}},
        {"[a && b]",
         {R"(1:4 Expected ']' to close array literal but found Operator("&&"))", "1:9 Expected expression"}},
        {"{a}", {"1:3 Expected ':' in dictionary literal"}},
        {"(", {"1:2 Expected expression", "1:2 Expected ')' to close parenthesized expression but found Eof"}},
        {"x = func(a) -> Foo { }",
         {R"(1:16 Expected '{' to start function expression body but found Identifier("Foo"))"}},
        {"x = func a", {R"(1:10 Expected '(' after 'func' in function expression but found Identifier("a"))"}},
        {R"("${a b}" x)", {"1:10 Invalid interpolated string expression"}},
        {R"("${a +}" x)", {"1:10 Expected expression"}},
        {R"("${[1, )]}" x)", {"1:13 Expected expression"}},
        {"(Ok 1)",
         {"1:5 Expected '(' after 'Ok'", "1:5 Expected ')' to close parenthesized expression but found Int(1)",
          "1:7 Expected expression"}},
        {"(async 3)",
         {"1:8 Expected 'func' after 'async'",
          "1:8 Expected ')' to close parenthesized expression but found Int(3)", "1:10 Expected expression"}},
        {"(a[1)", {"1:5 Expected ']' to close index expression but found Punctuation(')')"}},
        // An inner closing failure is followed by the enclosing one at the same token.
        {"(Some(1]",
         {"1:8 Expected ')' to close Some(...) but found Punctuation(']')",
          "1:8 Expected ')' to close parenthesized expression but found Punctuation(']')"}},
        {"(p.m(1]",
         {"1:7 Expected ')' to close method call arguments but found Punctuation(']')",
          "1:7 Expected ')' to close parenthesized expression but found Punctuation(']')"}},
        {"(E::V(1]",
         {"1:8 Expected ')' to close tag expression arguments but found Punctuation(']')",
          "1:8 Expected ')' to close parenthesized expression but found Punctuation(']')"}},
        {"(P { x: 1 y: 2 })",
         {R"(1:11 Expected '}' to close struct literal but found Identifier("y"))",
          R"(1:11 Expected ')' to close parenthesized expression but found Identifier("y"))",
          "1:14 Expected expression", "1:17 Expected expression"}},
        {"let x: Option int = 1",
         {"1:15 Expected '<' in Option<T> type annotation",
          R"(1:15 Expected assignment operator (':=' or '=') in let declaration but found Keyword("int"))"}},
        {"let x: Result<int string> = 1",
         {"1:19 Expected ',' in Result<T, E> type annotation",
          R"(1:19 Expected assignment operator (':=' or '=') in let declaration but found Keyword("string"))"}},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(error_lines(parse_source(c.source)), c.errors) << c.source;
    }
}

TEST(ParserExpressions, LiteralItemLimit) {
    const std::string elements = joined("1", ",", 4096);
    EXPECT_EQ(first_error("[" + elements + "]"), "");
    // The count is checked after an item has been parsed, so the error sits on the token behind
    // the extra one. Here 4096 items fill columns 2 to 8192, the comma is at 8193, the extra 1 at
    // 8194 and the bracket at 8195.
    EXPECT_EQ(first_error("[" + elements + ",1]"),
              "1:8195 Array literal exceeds maximum element count of 4096");
    const std::string entries = joined("1:1", ",", 4096);
    EXPECT_EQ(first_error("{" + entries + "}"), "");
    // The same arithmetic with three-character entries: 4096 of them and their commas end at
    // column 16384, the extra pair takes 16386 to 16388, and the closing brace is at 16389.
    EXPECT_EQ(first_error("{" + entries + ",1:1}"),
              "1:16389 Dictionary literal exceeds maximum item count of 4096");
}

// Owns its source as a std::string, because these inputs are assembled at run time and can run to
// thousands of characters.
struct DepthCase {
    std::string source;
    std::string first_error;  // empty: parses cleanly
};

// Pairs the deepest accepted input with the first refused one. 255 parentheses and the literal
// inside them make 256 expressions; with one more parenthesis the literal is number 257, at column
// 257. Blocks have a separate budget of 128: "if true { " is ten columns wide, so the body of
// block 129 starts at 1291.
TEST(ParserExpressions, NestingDepthLimits) {
    // In the struct row a repeat is eight columns wide, and 1020 = 127 * 8 + 4 is the brace of the
    // 128th literal, so a repeat spends two of the 256 levels. In the type row the 257th "Option<"
    // starts at 7 + 256 * 7 + 1 = 1800.
    const DepthCase cases[] = {
        {repeat("(", 255) + "1" + repeat(")", 255), ""},
        {repeat("(", 256) + "1" + repeat(")", 256),
         "1:257 Maximum expression nesting depth of 256 exceeded while parsing expression"},
        {repeat("[", 255) + repeat("]", 255), ""},
        {repeat("[", 256) + repeat("]", 256),
         "1:256 Maximum expression nesting depth of 256 exceeded while parsing array literal"},
        {repeat("-", 255) + "1", ""},
        {repeat("-", 256) + "1",
         "1:257 Maximum expression nesting depth of 256 exceeded while parsing unary expression"},
        {repeat("if true { ", 128) + repeat("}", 128), ""},
        {repeat("if true { ", 129) + repeat("}", 129),
         "1:1291 Maximum block nesting depth of 128 exceeded while parsing if block"},
        // Recursive paths that carry no guard of their own share the
        // expression budget.
        {repeat("(S { x: ", 200) + repeat("})", 200),
         "1:1020 Maximum expression nesting depth of 256 exceeded while parsing struct literal"},
        {"let x: " + repeat("Option<", 300) + "int" + repeat(">", 300) + " = 1",
         "1:1800 Maximum expression nesting depth of 256 exceeded while parsing type annotation"},
    };
    for (const DepthCase& c : cases) {
        // The label is cut to 40 characters, since the full source would swamp the failure
        // message.
        EXPECT_EQ(first_error(c.source), c.first_error) << c.source.substr(0, 40);
    }
}

// Nested interpolations each run their own parser over their own text;
// they continue the outer depth count instead of starting afresh.
TEST(ParserExpressions, NestedInterpolationIsBounded) {
    // Wraps the text from the inside out, so nested(2) is "${"${x}"}" with its quotes unescaped. A
    // level adds five characters, which keeps even 400 levels near 2000 characters.
    auto nested = [](size_t levels) {
        std::string s = "x";
        for (size_t i = 0; i < levels; ++i) s = "\"${" + s + "}\"";
        return s;
    };
    EXPECT_EQ(first_error(nested(200)), "");
    ParsedProgram program = parse_source(nested(400));
    // ASSERT ends the test here, because calling front() on an empty vector is undefined.
    ASSERT_FALSE(program.errors.empty());
    EXPECT_EQ(program.errors.front().message,
              "Maximum expression nesting depth of 256 exceeded while parsing expression");

    // Blocks inside embedded functions count on top of the outer blocks.
    std::string blocks = "x";
    // A round has 120 nested ifs, which fits the limit of 128 by itself. The error can therefore
    // arise only if the ifs of an embedded function are counted on top of those around its string.
    for (int i = 0; i < 60; ++i) {
        blocks = "func() { " + repeat("if a { ", 120) + "return \"${" + blocks + "}\" " + repeat("}", 120) + " }";
    }
    program = parse_source("x = " + blocks);
    ASSERT_FALSE(program.errors.empty());
    EXPECT_EQ(program.errors.front().message,
              "Maximum block nesting depth of 128 exceeded while parsing if block");
}

// Chains grow the tree by one level per operator or postfix step without nesting in the source, so
// they have their own bound of 4096. In "1+1+..." operator k is at column 2k: 4097 operands have
// 4096 operators and pass, and the next operator is refused at 2 * 4097 = 8194.
TEST(ParserExpressions, ChainBoundLimitsTreeHeight) {
    const std::string chain_error =
        "Maximum expression nesting depth of 4096 exceeded while parsing expression chain";
    // The mixed rows each stay within the bound in every single part and fail on the sum. In the
    // first, 3000 additions, the "*" after the parenthesis and 1096 further multiplications make
    // 4097, so the last operator is refused. In the second, a sum of height 4096 is accepted until
    // the call around it adds one level, and the error follows the closing parenthesis of the
    // call.
    const DepthCase cases[] = {
        {joined("1", "+", 4097), ""},
        {joined("1", "+", 4098), "1:8194 " + chain_error},
        {"a" + repeat(".b", 4096), ""},
        {"a" + repeat(".b", 4097), "1:8194 " + chain_error},
        {"(f" + repeat("()", 4096) + ")", ""},
        // Heights add up through every kind of child: a left operand that is
        // itself a long chain, call arguments, function bodies.
        {"(" + joined("1", "+", 3001) + ") * " + joined("1", "*", 1097), "1:8198 " + chain_error},
        {"(g(" + joined("1", "+", 4097) + "))", "1:8198 " + chain_error},
        {"(func() { return a" + repeat(".b", 4000) + " }" + repeat("()", 97) + ")", "1:8213 " + chain_error},
    };
    for (const DepthCase& c : cases) {
        EXPECT_EQ(first_error(c.source), c.first_error) << c.source.substr(0, 40);
    }
}

// The openers are never closed, so recursion has to stop at a depth limit long before the 200000th
// one, while the stack still has room.
TEST(ParserExpressions, HostileNestingFailsCleanly) {
    for (const char* opener : {"(", "[", "{", "-", "Some(", "func() { return "}) {
        // The "x = " prefix puts the opener in expression position; at the start of a statement
        // "[" and "{" could also open a destructuring pattern.
        ParsedProgram program = parse_source("x = " + repeat(opener, 200000));
        ASSERT_FALSE(program.errors.empty()) << opener;
        // The openers do not all have to meet the same limit first, so the check looks for the
        // word the limit messages share.
        EXPECT_NE(program.errors.front().message.find("Maximum"), std::string::npos)
            << opener << ": " << program.errors.front().message;
    }
}

TEST(ParserExpressions, RecordsExpressionSpans) {
    // Inner expressions first; widths of names, floats and strings in characters.
    ParsedProgram program = parse_source("(a + bc); (2.50); (\"hé\")");
    std::vector<std::string> spans;
    for (const SyntaxSpan& s : program.spans) {
        // Rendered as kind@columns/offsets. Columns count from 1, offsets from 0, and ends are
        // exclusive. The expected list shows kind 1 for expressions and 0 for the statement that
        // closes after them.
        spans.push_back(std::to_string(s.kind) + "@" + std::to_string(s.span.start.column) + "-" +
                        std::to_string(s.span.end.column) + "/" + std::to_string(s.span.start_offset) +
                        "-" + std::to_string(s.span.end_offset));
    }
    // In the last group the string starts at offset 19 and gets a width of four characters, quotes
    // included, so it ends at 23. The parenthesis after it ends at 25, because offsets of tokens
    // count é as its two UTF-8 bytes.
    EXPECT_EQ(spans, (std::vector<std::string>{"1@2-8/1-7", "1@1-9/0-8", "0@1-9/0-8", "1@12-15/11-14",
                                                "1@11-17/10-16", "0@11-17/10-16", "1@20-24/19-23",
                                                "1@19-25/18-25", "0@19-25/18-25"}));
}

TEST(ParserCore, CursorAndSpansAtTheEdges) {
    // With no tokens at all the cursor still has to answer with an end-of-input token and a
    // default span instead of reading the empty list.
    ParserState empty = ParserState::make({});
    EXPECT_TRUE(current_token(empty).is_eof());
    EXPECT_EQ(span_at(empty, 0), SourceSpan{});

    ParserState p = ParserState::make(tokenize("total", std::nullopt).tokens);
    SourceSpan name = span_at(p, 0);
    EXPECT_EQ(name.start.column, 1u);
    EXPECT_EQ(name.end.column, 6u);
    // An index beyond the tokens gives a zero-width span at the end of the last one, here column 6
    // and offset 5, so errors at the end of input still have a place.
    SourceSpan past = span_at(p, 7);
    EXPECT_EQ(past.start, past.end);
    EXPECT_EQ(past.start.column, 6u);
    EXPECT_EQ(past.start_offset, 5u);

    // A failed expectation records an error but leaves the cursor where it was, so the caller
    // decides how to go on from the same token.
    EXPECT_FALSE(expect_punct(p, '{', "to start while body"));
    EXPECT_EQ(p.pos, 0u);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].message, R"(Expected '{' to start while body but found Identifier("total"))");
    p.pos = 9;
    EXPECT_TRUE(current_token(p).is_eof());
    // Added to pos 9 in 64-bit arithmetic, this offset would wrap round to 8; the lookahead still
    // has to report the end of input.
    EXPECT_TRUE(peek_token(p, UINT64_MAX).is_eof());
}

}  // namespace
}  // namespace zorv
