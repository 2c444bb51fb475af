/*
 * Runs short scripts through the lexer, the parser and the tree-walking interpreter and compares
 * the printed text and the pending error with tables of expected results. run() makes a new
 * interpreter for each script, so no state passes from one row to the next, and it also checks
 * that calls and scopes are unwound, after failures as well as successes. Tests that need the
 * interpreter afterwards, or an expression the parser does not produce, set one up themselves. The
 * last tests call the index and operator functions directly, where a failure comes back as an
 * error value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "interpreter/mod.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv {
namespace {

struct RunOutcome {
    std::string output;  // captured print lines
    std::string error;   // message of the pending error, empty without one
};

// Errors come in two forms: a plain one whose text is the message, and an object that keeps it in
// its payload. Any other value gives an empty string, so comparing with "" also checks that there
// was no error.
std::string error_message(const Value& v) {
    if (v.is(ValueTag::Error)) return v.text();
    if (v.is(ValueTag::ErrorObject)) return v.payload<ErrorObjectPayload>().message;
    return "";
}

// Lexer and parser errors are recorded as test failures but do not stop the run. Output printed
// before an error is kept in the result.
RunOutcome run(std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    EXPECT_TRUE(lexed.errors.empty()) << source;
    ParserState p = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(p);
    EXPECT_TRUE(program.errors.empty()) << source << "\n" << (program.errors.empty() ? "" : program.errors[0].message);
    Interpreter in(CapabilityFlags{});
    in.captured_output = std::make_shared<CapturedOutput>();
    in.run_program(program.statements);
    RunOutcome out{in.captured_output->text, in.pending ? error_message(*in.pending) : ""};
    // Every call path must leave the bookkeeping balanced.
    EXPECT_TRUE(in.call_stack.empty()) << source;
    // One scope, the global one, must remain. These checks also hold for the scripts that fail
    // deep inside calls, so an early exit has to unwind like a normal return.
    EXPECT_EQ(in.call_depth, 0u) << source;
    EXPECT_EQ(in.environment.scope_count(), 1u) << source;
    return out;
}

struct OutputCase {
    const char* source;
    const char* output;
};

TEST(InterpreterExpressions, PrintsWhatExpressionsEvaluateTo) {
    const OutputCase cases[] = {
        {"print(1, 2, 3)", "1 2 3\n"},
        {"print(7 / 2, 7 % -3, 1.5 + 1, -7 / 2)", "3 1 2.5 -3\n"},
        {"print({\"b\": 2, \"a\": 1})", "{\"a\": 1, \"b\": 2}\n"},
        {"print(0.1 + 0.2, 1 + 2.5, \"ab\" + \"c\")", "0.30000000000000004 3.5 abc\n"},
        {"print(1 < 2, 2 <= 1, \"a\" < \"b\", 1 == 1.0, 1 != \"1\", [1, [2]] == [1, [2]])",
         "true false true true true true\n"},
        {"print(\"sum ${1 + 2} of ${[1, 2]}\")", "sum 3 of [1, 2]\n"},
        {"print(null, null ?? 5, false ?? 1, 0 ?? 1)", "null 5 false 0\n"},
        {"print(\"a\" && \"b\", 0 || \"\", 1 || x, 0 && x)", "true false true false\n"},
        {"print([1, ...[2, 3]], [...[]])", "[1, 2, 3] []\n"},
        {"print({1: \"a\", -2: \"b\", \"c\": 3})", "{\"-2\": b, \"1\": a, \"c\": 3}\n"},
        {"let d = {\"a\": 0, \"z\": 9}\nprint({\"a\": 1, ...d, \"a\": 2})", "{\"a\": 2, \"z\": 9}\n"},
        {"print(P { x: 1, x: 2 })", "P { x: 2 }\n"},
        {"print(\"h\u00e9llo\"[1], \"h\u00e9llo\"[-1], [1, 2, 3][-2], {\"2\": \"two\"}[2])", "\u00e9 o 2 two\n"},
        {"print(Color::Rgb(1, 2), Color::Red)", "Color::Rgb(1,2) Color::Red\n"},
        {"let s = S { name: 1 }\nlet d = {\"k\": 3}\nprint(s?.name, s?.other, d?.k, d?.j, 5?.x)",
         "1 null 3 null null\n"},
        {"print(3 |> func(x) { return x * 2 }, 4 |> print)", "4\n6 null\n"},
        {"print(Ok(1), Err(2), Some(null), None)", "Ok(1) Err(2) Some(null) None\n"},
    };
    for (const OutputCase& c : cases) {
        RunOutcome out = run(c.source);
        EXPECT_EQ(out.output, c.output) << c.source;
        EXPECT_EQ(out.error, "") << c.source;
    }
}

// A bare return and a body without one both give null. `?` unwraps Ok, so pair() computes 5 + 1,
// and on Err it returns that value from the enclosing function, which is why "unreached" is not
// printed. depth(30) nests 31 calls, just under the limit of 32.
TEST(InterpreterExpressions, FunctionsAndClosures) {
    const OutputCase cases[] = {
        // A captured counter persists between calls and in copies of the
        // closure; a second counter starts afresh.
        {"func make() {\n mut n = 0\n return func() { n = n + 1\n return n }\n}\n"
         "let c = make()\nlet d = c\nprint(c(), c(), d())\nprint(make()())",
         "1 2 3\n1\n"},
        {"func f() { return }\nfunc g() { let a = 1 }\nprint(f(), g())", "null null\n"},
        // Top-level functions see globals but never the caller's locals.
        {"let g = 1\nfunc peek() { return g }\nfunc caller() { let g = 2\n return peek() }\nprint(caller())", "1\n"},
        // A nested declaration recurses by its own name.
        {"func outer() {\n func fact(n) { if n < 2 { return 1 }\n return n * fact(n - 1) }\n return fact(5)\n}\n"
         "print(outer())",
         "120\n"},
        {"func depth(n) { if n == 0 { return 0 }\n return 1 + depth(n - 1) }\nprint(depth(30))", "30\n"},
        {"func twice(f, x) { return f(f(x)) }\nprint(twice(func(v) { return v * 3 }, 2))", "18\n"},
        {"func pair() { return Ok((Ok(5))? + 1) }\nfunc early() { let v = (Err(\"e\"))?\n print(\"unreached\")\n"
         " return 1 }\nprint(pair(), early())",
         "Ok(6) Err(e)\n"},
    };
    for (const OutputCase& c : cases) {
        RunOutcome out = run(c.source);
        EXPECT_EQ(out.output, c.output) << c.source;
        EXPECT_EQ(out.error, "") << c.source;
    }
}

TEST(InterpreterExpressions, StructMethodsAndOverloads) {
    // Put in front of every script in this test. op_eq compares x alone, so points with different
    // y can be equal, and op_neg returns nothing, so negating a point gives null.
    const char* point =
        "struct Point { x: int, y: int\n"
        " func op_add(self, other) { return Point { x: self.x + other.x, y: self.y + other.y } }\n"
        " func op_eq(self, other) { return self.x == other.x }\n"
        " func op_neg(self) { let unused = 0 }\n"
        " func norm(self) { return self.x * self.x + self.y * self.y }\n"
        " func scaled(k) { return x * k + bias }\n"
        " func bump() { x = 100\n return x }\n"
        "}\n";
    // Worked values: the sum is (4, 6), so norm() is 16 + 36 = 52; scaled(3) is 2 * 3 + 10 = 16
    // with the caller's `bias`. bump() changes its own variable x, so it returns 100 while p.x
    // stays 1.
    const OutputCase cases[] = {
        {"let p = Point { x: 1, y: 2 } + Point { x: 3, y: 4 }\nprint(p, p.norm())", "Point { x: 4, y: 6 } 52\n"},
        {"print(Point { x: 1, y: 0 } == Point { x: 1, y: 9 }, -Point { x: 1, y: 1 })", "true null\n"},
        // Without `self` the fields are plain variables; the method sees the
        // caller's locals.
        {"func use() { let bias = 10\n return (Point { x: 2, y: 0 }).scaled(3) }\nprint(use())", "16\n"},
        {"let p = Point { x: 1, y: 2 }\nprint(p.bump(), p.x)", "100 1\n"},
        // A struct only on the right never overloads.
        {"print(1 == Point { x: 1, y: 1 })", "false\n"},
    };
    for (const OutputCase& c : cases) {
        RunOutcome out = run(std::string(point) + c.source);
        EXPECT_EQ(out.output, c.output) << c.source;
        EXPECT_EQ(out.error, "") << c.source;
    }
}

struct ErrorCase {
    const char* source;
    const char* error;
};

// Arity messages do not count `self`: op_add(self) expects 0 arguments. A function is named by its
// declaration, so `[add][0](1)` still reports add, while a function literal is reported as
// <lambda>, even when bound to a name.
TEST(InterpreterExpressions, FailuresCarryTheirMessages) {
    // The smallest integer is written as -9223372036854775807 - 1 because its digits without the
    // sign exceed the largest integer. Negating it overflows for the same reason.
    const ErrorCase cases[] = {
        {"print(9223372036854775807 + 1)", "Integer overflow: 9223372036854775807 + 1"},
        {"print(-(-9223372036854775807 - 1))", "Integer overflow: -(-9223372036854775808)"},
        {"print(1 / 0)", "Division by zero"},
        {"func f(n) { return f(n + 1) }\nf(0)", "Maximum call stack depth of 32 exceeded while calling f"},
        {"func add(a, b) { return a + b }\nadd(1, 2, 3)", "add expects 2 arguments, got 3"},
        {"func add(a, b) { return a + b }\n[add][0](1)", "add expects 2 arguments, got 1"},
        {"print(missing)", "Undefined variable: missing"},
        {"print(!5)", "Invalid unary operation: ! int"},
        {"print(1 + null)", "Invalid binary operation: int + null"},
        {"print(\"a\" * 2)", "Invalid binary operation: string * int"},
        {"print(\"abcde\"[5])", "Index out of bounds: 5"},
        {"print([1, 2, 3][1.7])", "Invalid index operation"},
        {"print([1, ...5])", "Can only spread arrays"},
        {"print({\"a\": 1}[\"z\"])", "Missing map key: \"z\""},
        {"print({\"a\": 1}[true])", "Invalid index operation"},
        {"let s = P { x: 1 }\nprint(s.y)", "Field not found: y"},
        {"let n = 5\nprint(n.k)", "Cannot access field or method 'k' on non-struct value"},
        {"print([1] |> print)", "Cannot pipe this value type to native function"},
        {"print(3 |> 4)", "Pipe operator requires a function on the right side"},
        {"print((5)?)", "Try operator requires Result or Option"},
        {"print(\"x ${1} ${missing} ${print(2)}\")", "Undefined variable: missing"},
        {"print(5(1))", "Cannot call non-function; the value being called is not callable. Pass a function, closure, or imported callable value instead."},
        {"print([1].nope())", "Cannot access field or method 'nope' on non-struct value"},
        {"print({\"a\": 1}.nope())", "Unknown method: nope"},
        {"struct Point { x: int\n func op_add(self) { return 1 } }\nprint(Point { x: 1 } + 2)",
         "Point.op_add expects 0 arguments, got 1"},
        {"struct Point { x: int\n func op_add(self, a, b) { return 1 } }\nprint(Point { x: 1 } + 2)",
         "Point.op_add expects 2 arguments, got 1"},
        {"struct Point { x: int\n func move(self, dx, dy) { return 1 } }\nlet p = Point { x: 1 }\nprint(p.move(1))",
         "Point.move expects 2 arguments, got 1"},
        {"let f = func(a, b) { return a }\nprint(1 |> f)", "<lambda> expects 2 arguments, got 1"},
        {"let f = async func*() { }", "Async generators are not supported"},
    };
    for (const ErrorCase& c : cases) {
        RunOutcome out = run(c.source);
        EXPECT_EQ(out.error, c.error) << c.source;
        // Nothing may be printed on the way to the error. In the string with three parts, the
        // undefined second part must stop evaluation before print(2) runs.
        EXPECT_EQ(out.output, "") << c.source;
    }
}

// Arguments are evaluated from left to right. "first" is printed, the undefined name fails, and
// neither the third argument nor the body of f runs.
TEST(InterpreterExpressions, TheFirstFailedArgumentStopsTheCall) {
    RunOutcome out = run("func f(a, b) { print(\"called\") }\nf(print(\"first\"), missing, print(\"third\"))");
    EXPECT_EQ(out.output, "first\n");
    EXPECT_EQ(out.error, "Undefined variable: missing");
}

// The names are saved where the error arises, outermost call first, and survive although the live
// call stack is empty again. This test drives the interpreter itself because run() does not hand
// back error_stack.
TEST(InterpreterExpressions, ErrorInsideACallLeavesTheCallStackOfTheFailure) {
    LexResult lexed = tokenize("func inner() { return 1 + null }\nfunc outer() { return inner() }\nouter()", std::nullopt);
    ParserState p = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(p);
    Interpreter in(CapabilityFlags{});
    in.run_program(program.statements);
    ASSERT_TRUE(in.has_pending_error());
    EXPECT_EQ(in.error_stack, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(in.call_stack.empty());
}

TEST(InterpreterExpressions, CallFunctionNamesTheFunctionAndChecksArity) {
    Interpreter in(CapabilityFlags{});
    LexResult lexed = tokenize("let add = func(a, b) { return a + b }", std::nullopt);
    ParserState p = ParserState::make(std::move(lexed.tokens));
    in.run_program(parse_program(p).statements);
    Value add = *in.environment.get("add");
    Value sum = in.call_function(add, {Value::from_int(2), Value::from_int(3)});
    ASSERT_TRUE(sum.is(ValueTag::Int));
    EXPECT_EQ(sum.as_int(), 5);
    // A failed call_function() returns the error as its value and leaves nothing pending, so the
    // interpreter can be used again at once.
    Value wrong = in.call_function(add, {Value::from_int(2)});
    EXPECT_EQ(error_message(wrong), "<lambda> expects 2 arguments, got 1");
    EXPECT_FALSE(in.pending.has_value());
}

// The parser only makes spreads inside literals; a stray one still fails
// cleanly without evaluating its operand.
TEST(InterpreterExpressions, StandaloneSpreadIsAnError) {
    Interpreter in(CapabilityFlags{});
    // The operand is an undefined name on purpose: evaluating it would give "Undefined variable:
    // missing" instead of the spread message.
    Expr spread = ex::Spread{Box<Expr>(Expr(ex::Identifier{"missing"}))};
    EXPECT_EQ(error_message(in.evaluate(spread)),
              "Spread operator (...) can only be used inside array or dict literals");
}

// A negative index counts from the end, so -2 of three bytes is 200. -0.5 must be refused and not
// cut to 0, and NaN must be caught before any conversion, which C++ leaves undefined. The smallest
// integer stays out of range after the length is added, and the message shows the index as given.
// The string "0" is not taken as a number.
TEST(InterpreterOperators, IndexReadsByKind) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    Value bytes = value_bytes({10, 200, 30});
    struct Case {
        Value object;
        Value index;
        const char* expected;  // debug text of the result
    } cases[] = {
        {bytes, Value::from_int(-2), "Int(200)"},
        {bytes, Value::from_float(-0.5), "Error(Invalid index operation)"},
        {value_array({Value::from_int(1)}), Value::from_float(nan), "Error(Invalid index operation)"},
        {value_array({Value::from_int(1)}), Value::from_int(std::numeric_limits<int64_t>::min()),
         "Error(Index out of bounds: -9223372036854775808)"},
        {value_string_from_str("abc"), value_string_from_str("0"), "Error(Invalid index operation)"},
        {Value::from_int(5), Value::from_int(0), "Error(Invalid index operation)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index_value(c.object, c.index).debug_string().value(), c.expected) << c.expected;
    }
}

TEST(InterpreterOperators, UnaryAndBinaryEdgeCases) {
    Value negated = apply_unary_operator("-", Value::from_float(0.0));
    // 0.0 and -0.0 compare equal, so only the sign bit tells them apart. Computing 0 - x would
    // lose the sign.
    EXPECT_TRUE(std::signbit(negated.as_float()));
    EXPECT_EQ(error_message(apply_unary_operator("!", Value::null())), "Invalid unary operation: ! null");
    // Equality never fails, whatever the kinds.
    Value eq = apply_binary_operator(Value::from_int(1), "==", value_string_from_str("1"));
    ASSERT_TRUE(eq.is(ValueTag::Bool));
    EXPECT_FALSE(eq.as_bool());
    EXPECT_EQ(error_message(apply_binary_operator(Value::from_int(1), "??", Value::from_int(2))),
              "Invalid binary operation: int ?? int");
    EXPECT_EQ(operator_method_name("<="), std::optional<std::string_view>("op_le"));
    // No method name exists for `&&`, so a struct cannot overload it.
    EXPECT_EQ(operator_method_name("&&"), std::nullopt);
}

}  // namespace
}  // namespace zorv
