/*
 * Runs small programs through the interpreter and checks what they print and which error they
 * leave behind. Source text is tokenized, parsed into a statement list and handed to run_program;
 * the result is then read from captured_output and pending. Language behaviour is mostly written
 * as tables of source, expected output and expected error, and every row runs in a new
 * interpreter, so no binding carries over to the next row. Where a program alone cannot show the
 * state in question, a test builds the Interpreter itself, sets its fields and calls members such
 * as execute or bind_pattern.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/value_display.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv {
namespace {

// Both expectations are non-fatal, so a source with lexer or parser errors marks the test as
// failed but still returns whatever statements were parsed, and the caller goes on to run them.
StmtList parse_source(std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    EXPECT_TRUE(lexed.errors.empty()) << source;
    ParserState p = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(p);
    // The streamed message is evaluated only when the expectation fails, which means errors has at
    // least one entry by the time front() is called.
    EXPECT_TRUE(program.errors.empty()) << source << ": " << program.errors.front().message;
    // The list is a member of a local, not a local itself, so the return would not move it without
    // the explicit std::move.
    return std::move(program.statements);
}

// An error comes in two shapes: an error object, whose message sits in its payload, and a plain
// error value, whose text is the message. Callers must pass an error, since the tag is checked
// only for the first shape.
std::string error_message(const Value& v) {
    if (v.is(ValueTag::ErrorObject)) return v.payload<ErrorObjectPayload>().message;
    return v.text();
}

struct Outcome {
    std::string output;
    std::string error;  // empty when the run succeeded
};

// Without a captured_output buffer there is nothing to compare printed text with, because a fresh
// interpreter starts with none.
Interpreter capturing_interpreter() {
    Interpreter in{CapabilityFlags{}};
    in.captured_output = std::make_shared<CapturedOutput>();
    return in;
}

// The statement list is declared before the interpreter and so is destroyed after it, which keeps
// the syntax tree alive for as long as the interpreter that ran it.
Outcome run_source(std::string_view source) {
    StmtList program = parse_source(source);
    Interpreter in = capturing_interpreter();
    in.run_program(program);
    Outcome out{in.captured_output->text, ""};
    // pending can also hold a completion that is no error, such as a return. The test is therefore
    // has_pending_error and not just a filled pending: a top-level "return 5" yields an empty
    // error.
    if (in.has_pending_error()) out.error = error_message(*in.pending);
    return out;
}

std::string display(const Value& v) { return value_to_display_string(v).value(); }

// The output is compared exactly, newlines included. A row that fails halfway lists both the text
// printed before the failure and the message, as in "0\n" with "Undefined variable: missing".
struct ProgramCase {
    const char* source;
    const char* output;
    const char* error;
};

// A mismatch does not end the loop, so one run reports every failing row, and the streamed source
// tells which row it was.
void expect_cases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        Outcome got = run_source(c.source);
        EXPECT_EQ(got.output, c.output) << c.source;
        EXPECT_EQ(got.error, c.error) << c.source;
    }
}

// ---- lifecycle -------------------------------------------------------------

TEST(Interpreter, FreshRecordHoldsBuiltinsAndNothingPending) {
    Interpreter in{CapabilityFlags{}};
    EXPECT_FALSE(in.pending.has_value());
    EXPECT_EQ(in.call_depth, 0u);
    EXPECT_EQ(in.loop_depth, 0u);
    EXPECT_EQ(in.loop_signal, LoopSignal::None);
    EXPECT_EQ(in.task_pool_size, 256u);
    EXPECT_FALSE(in.captured_output);
    for (const char* name : {"print", "PI", "E", "null"}) EXPECT_TRUE(in.environment.find(name)) << name;
    EXPECT_TRUE(in.environment.find("null")->is(ValueTag::Null));
}

TEST(Interpreter, CancelFlagStopsEveryStatement) {
    StmtList program = parse_source("x = 1\ny = 2");
    Interpreter in{CapabilityFlags{}};
    // The flag is already true before the run starts, so even the first assignment must not take
    // effect.
    in.cancel_flag = std::make_shared<std::atomic<bool>>(true);
    in.run_program(program);
    ASSERT_TRUE(in.has_pending_error());
    EXPECT_EQ(error_message(*in.pending), "Task was cancelled");
    EXPECT_FALSE(in.environment.find("x"));

    // The old error has to go first, or the check below would pass on the leftover. Calling
    // execute directly then shows that a single statement looks at the flag too, not only the
    // program loop.
    in.pending.reset();
    in.execute(program[0]);
    EXPECT_EQ(error_message(*in.pending), "Task was cancelled");
    EXPECT_FALSE(in.environment.find("x"));
}

TEST(Interpreter, AttachingSharedGlobalsReplacesTheEnvironment) {
    Interpreter in{CapabilityFlags{}};
    in.environment.define("local", Value::from_int(1), BindingKind::Mutable);
    auto first = std::make_shared<SharedEnvironment>();
    first->environment.define("a", Value::from_int(1), BindingKind::Mutable);
    auto second = std::make_shared<SharedEnvironment>();
    second->environment.define("b", Value::from_int(2), BindingKind::Const);
    // Attaching twice shows that the second attachment keeps nothing from before: neither the
    // interpreter's own "local" nor "a" from the first shared environment can be found afterwards.
    in.attach_shared_globals(first);
    in.attach_shared_globals(second);
    EXPECT_EQ(in.shared_globals, second);
    EXPECT_FALSE(in.environment.find("local"));
    EXPECT_FALSE(in.environment.find("a"));
    ASSERT_TRUE(in.environment.find("b"));
    EXPECT_FALSE(in.environment.assign("b", Value::from_int(3)));  // the kind came along
}

TEST(Interpreter, RecordErrorIfAnyOnlyTakesErrors) {
    Interpreter in{CapabilityFlags{}};
    // The pending return tells the two cases apart: the integer 7 must leave it in place, while an
    // error value must overwrite it.
    in.pending = value_return(Value::from_int(1));
    in.record_error_if_any(Value::from_int(7));
    EXPECT_TRUE(in.pending->is(ValueTag::Return));
    in.record_error_if_any(value_error("bad"));
    EXPECT_EQ(error_message(*in.pending), "bad");
}

TEST(Interpreter, SetSourceSplitsLines) {
    struct Case {
        const char* source;
        std::vector<std::string> lines;
    };
    // A carriage return is dropped only as part of "\r\n", so "a\r" keeps it. A final newline adds
    // no empty last line, but an empty line in the middle stays, which keeps later lines at their
    // right position.
    const Case cases[] = {
        {"a\r\nb\n", {"a", "b"}},
        {"", {}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r", {"a\r"}},
    };
    // One interpreter serves all cases, so each call must also discard the lines of the call
    // before: the empty source has to leave an empty list after "a" and "b".
    Interpreter in{CapabilityFlags{}};
    for (const Case& c : cases) {
        in.set_source(std::string("main.zorv"), c.source);
        EXPECT_EQ(in.source_lines, c.lines) << c.source;
        EXPECT_EQ(in.source_path, "main.zorv");
    }
}

// ---- the print statement -------------------------------------------------

Stmt print_statement(std::vector<Expr> args) { return st::ExprStmt{Expr(ex::Tag{"print", std::move(args)})}; }

// The statements are built as syntax trees by hand, so the outcome depends on execute alone and
// not on how the parser reads a print.
TEST(Interpreter, PrintStatementWritesOneLineOrNothing) {
    Interpreter in = capturing_interpreter();
    std::vector<Expr> numbers;
    for (int64_t i = 1; i <= 3; ++i) numbers.emplace_back(ex::Int{i});
    in.execute(print_statement(std::move(numbers)));
    // With no arguments the statement still ends its line, which accounts for the second newline
    // in the expected text.
    in.execute(print_statement({}));
    EXPECT_EQ(in.captured_output->text, "1 2 3\n\n");
    EXPECT_FALSE(in.pending.has_value());

    std::vector<Expr> failing;
    failing.emplace_back(ex::Int{1});
    failing.emplace_back(ex::Identifier{"missing"});
    // The first argument evaluates without trouble, yet the buffer must stay as it was: nothing is
    // written until every argument has a value.
    in.execute(print_statement(std::move(failing)));
    EXPECT_EQ(in.captured_output->text, "1 2 3\n\n");
    ASSERT_TRUE(in.has_pending_error());
    EXPECT_EQ(error_message(*in.pending), "Undefined variable: missing");
}

// ---- statement lists, conditionals and loops ---------------------------------

TEST(Interpreter, ProgramsHoistTopLevelFunctionsAndStopAtCompletions) {
    // Functions at the top level, exported ones included, can be called above their declaration,
    // but one declared inside a block cannot. A top-level return ends the program without an
    // error, and a test block is skipped in a normal run.
    expect_cases({
        {"print(f())\nfunc f() { return 1 }", "1\n", ""},
        {"print(h())\nexport func h() { return 3 }", "3\n", ""},
        {"if true { print(g())\n func g() { return 1 } }", "", "Undefined variable: g"},
        {"print(1)\nreturn 5\nprint(2)", "1\n", ""},
        {"async func* ag() { }\nprint(1)", "", "Async generators are not supported"},
        {"test \"t\" { print(1) }\nprint(2)", "2\n", ""},
    });
}

TEST(Interpreter, ConditionalsTestTruthinessAndScopeTheirBranches) {
    // 0.0, an empty array and an empty dictionary count as false, while [0] counts as true because
    // it has an element. An error in the condition stays pending and neither branch runs.
    expect_cases({
        {"if 0.0 { print(\"a\") } else { print(\"b\") }", "b\n", ""},
        {"if [] { print(1) } else if [0] { print(2) }", "2\n", ""},
        {"if {} { print(1) }\nprint(3)", "3\n", ""},
        {"if true { let y = 1 }\nprint(y)", "", "Undefined variable: y"},
        {"if missing { print(1) }", "", "Undefined variable: missing"},
    });
}

TEST(Interpreter, LoopsIterateAndObeyLoopControl) {
    // A number n yields 0 up to n - 1, with 2.9 cut to 2 and zero or negative giving no rounds.
    // Strings go by character, so the two-byte é is one step. The array is fixed when the loop
    // starts: after xs[1] = 9 the second round still prints 2. A break inside a called function
    // ends the caller's loop, so only 0 is printed before "after".
    expect_cases({
        {"mut neg = 0 - 2\nfor i in 3 { print(i) }\nfor i in 0 { print(i) }\nfor i in neg { print(i) }", "0\n1\n2\n", ""},
        {"for i in 2.9 { print(i) }", "0\n1\n", ""},
        {"for c in \"h\xC3\xA9 y\" { print(c) }", "h\n\xC3\xA9\n \ny\n", ""},
        {"mut xs = [1, 2]\nfor x in xs { xs[1] = 9\n print(x) }\nprint(xs)", "1\n2\n[1, 9]\n", ""},
        {"for k in {\"only\": 1} { print(k) }", "only\n", ""},
        {"for i in 3 { for j in 3 { if j == 1 { break }\n print(i, j) } }", "0 0\n1 0\n2 0\n", ""},
        {"mut i = 0\nwhile i < 4 { i += 1\n if i == 2 { continue }\n print(i) }", "1\n3\n4\n", ""},
        {"mut n = 0\nloop while n < 3 { n += 1 }\nloop { break }\nprint(n)", "3\n", ""},
        {"func f() { for i in 5 { if i == 2 { return i } } }\nprint(f())", "2\n", ""},
        {"func stop() { break }\nfor i in 5 { print(i)\n stop() }\nprint(\"after\")", "0\nafter\n", ""},
        {"for i in 1 { }\nprint(i)", "", "Undefined variable: i"},
        {"for i in 3 { if i == 1 { missing }\n print(i) }", "0\n", "Undefined variable: missing"},
        {"break", "", "break can only be used inside a loop"},
        {"continue", "", "continue can only be used inside a loop"},
    });
}

TEST(Interpreter, NonIterableValuesFailTheLoop) {
    // The failure is an ordinary runtime error: uncaught it stops the program before "next", and
    // inside a try it reaches the handler with its message.
    expect_cases({
        {"for x in true { print(x) }\nprint(\"next\")", "", "Cannot iterate over non-iterable type"},
        {"let v = null\ntry { for x in v { print(x) } } except e { print(e.message) }", "Cannot iterate over non-iterable type\n", ""},
    });
}

// ---- bindings, assignment and stores -------------------------------------------

TEST(Interpreter, BindingsHonourTheirKinds) {
    // Redeclaring a name fails only within one scope; an inner block may shadow it. Assigning to
    // an unknown name creates it in the current scope, so "fresh" is gone once its block ends.
    expect_cases({
        {"let a = 1\nlet a = 2", "", "Duplicate declaration in the same scope: a"},
        {"let a = 1\nconst a = 2", "", "Duplicate declaration in the same scope: a"},
        {"const c = 1\nif true { const c = 2\n print(c) }\nprint(c)", "2\n1\n", ""},
        {"let a = 1\na = 2", "", "Cannot reassign immutable let binding: a"},
        {"const c = 1\nc = 2", "", "Cannot reassign const binding: c"},
        {"mut m = 1\nm = 2\nprint(m)", "2\n", ""},
        {"if true { fresh = 1\n print(fresh) }\nprint(fresh)", "1\n", "Undefined variable: fresh"},
        {"let len = 3\nprint(len)", "3\n", ""},
    });
}

TEST(Interpreter, AFailedValueIsNeverStored) {
    // The handler swallows the error, so the run ends with nothing pending and x can be inspected
    // directly. It must still be the integer 0, not an error value.
    StmtList program = parse_source("mut x = 0\ntry { x = missing } except e { }");
    Interpreter in{CapabilityFlags{}};
    in.run_program(program);
    EXPECT_FALSE(in.pending.has_value());
    const Value* x = in.environment.find("x");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->is(ValueTag::Int));
    EXPECT_EQ(x->as_int(), 0);
}

TEST(Interpreter, IndexAndFieldStoresChangeOnlyTheVariable) {
    // Negative indexes count from the end: with three elements -1 is the last, and -4 falls before
    // the first and is reported as written. Floats are refused as indexes, although a loop count
    // accepts them. Assigning an array to a second variable gives an independent one, so writing
    // b[0] leaves a alone. The binding kind is checked before the value's type, hence the const
    // message for an integer. One index followed by one field works; two levels of either do not.
    expect_cases({
        {"mut a = [1, 2, 3]\na[-1] = 9\nprint(a)", "[1, 2, 9]\n", ""},
        {"mut a = [1, 2, 3]\na[3] = 0", "", "Index out of bounds: 3"},
        {"mut a = [1, 2, 3]\na[-4] = 0", "", "Index out of bounds: -4"},
        {"mut a = [1, 2]\na[1.9] = 5", "", "Invalid index assignment: unsupported array index type"},
        {"mut a = [1]\na[\"x\"] = 1", "", "Invalid index assignment: unsupported array index type"},
        {"mut a = [1]\nmut b = a\nb[0] = 2\nprint(a, b)", "[1] [2]\n", ""},
        {"mut d = {\"1\": 0}\nd[1] = 5\nprint(d[\"1\"])", "5\n", ""},
        {"mut s = \"ab\"\ns[0] = \"c\"", "", "Invalid index assignment"},
        {"let a = [1]\na[0] = 2", "", "Cannot mutate immutable let binding: a"},
        {"const a = 5\na[\"x\"] = 2", "", "Cannot mutate const binding: a"},
        {"nope[0] = 1", "", "Undefined variable: nope"},
        {"mut a = [[1]]\na[0][0] = 2", "", "Complex index assignment not yet supported"},
        {"mut a = [1]\na[missing] = 2", "", "Undefined variable: missing"},
        {"struct P { x }\nmut p = P { x: 1 }\np.y = 2\nprint(p.y)", "2\n", ""},
        {"struct P { x }\nmut ps = [P { x: 1 }]\nps[0].x = 5\nprint(ps[0].x)", "5\n", ""},
        {"struct P { x }\nmut m = {\"k\": P { x: 1 }}\nm[\"k\"].x = 3\nprint(m[\"k\"].x)", "3\n", ""},
        {"mut p = 1\np.x = 1", "", "Cannot set field on non-struct value"},
        {"mut a = [1]\na[0].f = 1", "", "Cannot set field on non-struct value"},
        {"mut d = {}\nd[\"k\"].f = 1", "", "Missing map key: \"k\""},
        {"mut s = 1\ns.a.b = 1", "", "Complex field assignment not yet supported"},
        {"mut s = \"t\"\ns[0].f = 1", "", "Invalid index assignment"},
    });
}

TEST(Interpreter, DestructuringIsLenient) {
    // A value that is too short or of the wrong type binds null to the missing names and an empty
    // array or dictionary to the rest. Only names clash: [a, a] is a duplicate declaration, while
    // "_" may be repeated.
    expect_cases({
        {"let [a, b, c] = [1, 2]\nprint(a, b, c)", "1 2 null\n", ""},
        {"let [h, ...t] = [1, 2, 3, 4]\nprint(h, t)", "1 [2, 3, 4]\n", ""},
        {"let [x, ...r] = 5\nprint(x, r)", "null []\n", ""},
        {"let [[p, q], z] = [[1]]\nlet [[u]] = []\nprint(p, q, z, u)", "1 null null null\n", ""},
        {"let {k, ...rest} = {\"k\": 1, \"j\": 2}\nprint(k, rest)", "1 {\"j\": 2}\n", ""},
        {"let {k, ...rest} = [1]\nprint(k, rest)", "null {}\n", ""},
        {"let [a, a] = [1, 2]\nprint(a)", "", "Duplicate declaration in the same scope: a"},
        {"let _ = 1\nlet _ = 2\nprint(\"ok\")", "ok\n", ""},
    });
}

TEST(Interpreter, DictPatternsReadDenseIntegerDictionariesBySlot) {
    Interpreter in{CapabilityFlags{}};
    // Keys are read as integers to find a slot, so "1" and "01" both reach slot 1, which holds
    // "b". A negative number or a word has no slot and binds null. The rest leaves out slot 1 and
    // keeps only slot 0.
    Pattern pattern{.kind = Pattern::Kind::Dict, .keys = {"1", "01", "-1", "x"}, .rest = "rest"};
    Value dense = value_dense_int_dict({value_string_from_str("a"), value_string_from_str("b")});
    ASSERT_TRUE(in.bind_pattern(pattern, dense, BindingKind::Mutable));
    EXPECT_EQ(display(*in.environment.find("1")), "b");
    EXPECT_EQ(display(*in.environment.find("01")), "b");
    EXPECT_TRUE(in.environment.find("-1")->is(ValueTag::Null));
    EXPECT_TRUE(in.environment.find("x")->is(ValueTag::Null));
    EXPECT_EQ(display(*in.environment.find("rest")), "{\"0\": a}");

    in.environment.push_scope();
    // "+2" is read as slot 2 and binds 9, yet the rest still has all three entries, so here the
    // matched slot appears in both.
    Value full = value_dense_int_dict_int_full({7, 8, 9});
    Pattern two{.kind = Pattern::Kind::Dict, .keys = {"+2"}, .rest = "r"};
    ASSERT_TRUE(in.bind_pattern(two, full, BindingKind::Mutable));
    EXPECT_EQ(display(*in.environment.find("+2")), "9");
    EXPECT_EQ(in.environment.find("r")->dict().size(), 3u);
}

// ---- exceptions, match and declarations ------------------------------------------

TEST(Interpreter, ThrowAndTryExcept) {
    // The error's stack runs from the outermost call inwards. A thrown struct supplies its own
    // message and cause; without a message field the text comes from the struct's name, "Bad
    // error", and a thrown 5 becomes "error". A throw without arguments does nothing. The handler
    // sees neither the try block's variables nor leaks e, and a return inside try passes through
    // without entering it.
    expect_cases({
        {"func inner() { throw(\"boom\") }\nfunc outer() { inner() }\n"
         "try { outer() } except e { print(e.message, e.stack, e.line) }",
         "boom [outer, inner] 0\n", ""},
        {"struct Oops { message, cause }\ntry { throw(Oops { message: \"m\", cause: 7 }) } except e { "
         "print(e.message, e.cause) }",
         "m 7\n", ""},
        {"struct Bad { code }\ntry { throw(Bad { code: 1 }) } except e { print(e.message) }", "Bad error\n", ""},
        {"try { throw(5) } except e { print(e.message) }\nprint(\"next\")", "error\nnext\n", ""},
        {"try { missing } except e { print(e.message, e.stack, e.line) }", "Undefined variable: missing [] 0\n", ""},
        {"func f() { try { return 1 } except e { return 2 } }\nprint(f())", "1\n", ""},
        {"try { let t = 1\n throw(\"x\") } except e { print(t) }", "", "Undefined variable: t"},
        {"try { throw(\"x\") } except e { }\nprint(e)", "", "Undefined variable: e"},
        {"throw()\nprint(1)", "1\n", ""},
        {"try { throw(\"a\") } except e { throw(\"b\") }", "", "b"},
        {"throw(\"top\")\nprint(1)", "", "top"},
    });
}

TEST(Interpreter, MatchSelectsByVariantName) {
    // The variant name decides, with or without its enum in front. A pattern name with no value to
    // take still matches, as None(x) does. Several values are spread over numbered names: Two(1,
    // 2) bound to w gives w = 1 and w_1 = 2. Bound names outlive the match, so v can be printed
    // after it, and with no matching case and no default nothing happens.
    expect_cases({
        {"match Ok(5) { case Err(e): { print(\"err\") } case Ok(v): { print(v) } }", "5\n", ""},
        {"match Ok(5) { case Result::Ok(v): { print(v) } }", "5\n", ""},
        {"match Ok(5) { case Ok: { print(\"bare\") } }", "bare\n", ""},
        {"match None { case Some(x): { print(1) } case None(x): { print(\"none\") } }", "none\n", ""},
        {"match None { case Option::None: { print(\"none\") } }", "none\n", ""},
        {"enum Shape { Circle, Square }\nmatch Shape::Circle(3) { case Shape::Square(s): { print(\"sq\") } "
         "case Shape::Circle(r): { print(r) } }",
         "3\n", ""},
        {"match Pair::Two(1, 2) { case Pair::Two(w): { print(w, w_1) } }", "1 2\n", ""},
        {"match Some(4) { case Some(v): { } }\nprint(v)", "4\n", ""},
        {"match 2 { case Ok(v): { print(1) } default: { print(\"d\") } }", "d\n", ""},
        {"match 2 { case Ok(v): { print(1) } }\nprint(\"none\")", "none\n", ""},
        {"match missing { default: { print(1) } }", "", "Undefined variable: missing"},
    });
}

TEST(Interpreter, DeclarationsMakeFunctionsEnumsAndStructs) {
    // A nested function keeps the locals as they were at its declaration, so get returns 1
    // although n becomes 2 afterwards, whereas a global is read at call time. An enum's own name
    // is not a variable. When a struct repeats a method name, the later one wins.
    expect_cases({
        {"func make() { mut n = 1\n func get() { return n }\n n = 2\n return get }\nprint(make()())", "1\n", ""},
        {"mut g = 1\nfunc read() { return g }\ng = 2\nprint(read())", "2\n", ""},
        {"enum E { A, B }\nprint(E::A(1), E::B(2))", "E::A(1) E::B(2)\n", ""},
        {"enum Shade { Dark }\nprint(Shade)", "", "Undefined variable: Shade"},
        {"struct S { x, func m(self) { return 1 }\n func m(self) { return 2 } }\nlet s = S { x: 0 }\nprint(s.m())", "2\n", ""},
        {"struct S { x, async func* m(self) { } }\nprint(S)", "", "Async generators are not supported"},
    });
}

TEST(Interpreter, ImportsOfNothingLoadNothing) {
    Interpreter in{CapabilityFlags{}};
    // Both imports name the same absent module, so only the name list differs: an empty list asks
    // for nothing and succeeds, while no list at all means the module must be found.
    in.execute(st::Import{"nowhere", std::vector<std::string>{}});
    EXPECT_FALSE(in.pending.has_value());
    in.execute(st::Import{"nowhere", std::nullopt});
    EXPECT_EQ(error_message(*in.pending),
              "Module not found: nowhere; Check that 'nowhere' exists as a flat <module>.zorv file or a nested "
              "src/... path under the package root, and confirm the import name matches the on-disk layout.");
}

// ---- runs and their reports ------------------------------------------------------

TEST(Interpreter, DeepRecursionEndsAtTheCallDepthLimit) {
    // The function has no base case, so only the depth limit can end it, and it must do so as a
    // normal pending error that names the function.
    Outcome got = run_source("func down(n) { return down(n + 1) }\ndown(0)");
    EXPECT_EQ(got.error, "Maximum call stack depth of 32 exceeded while calling down");
}

TEST(Interpreter, DiagnosticCallStackShowsWhereTheErrorArose) {
    StmtList program = parse_source("func inner() { missing }\nfunc outer() { inner() }\nouter()");
    Interpreter in{CapabilityFlags{}};
    in.run_program(program);
    EXPECT_EQ(in.pending_error_text(), "Error: Undefined variable: missing");
    // By the time the run returns, the live call_stack has unwound to empty, so the names must
    // have been kept separately when the error arose.
    EXPECT_EQ(in.diagnostic_call_stack(), (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(in.call_stack.empty());

    StmtList next = parse_source("x = 1");
    // Clearing pending leaves the recorded stack alone; it is the next run that must drop it, or a
    // later report would show calls from an earlier program.
    in.pending.reset();
    in.run_program(next);
    EXPECT_TRUE(in.diagnostic_call_stack().empty());
}

}  // namespace
}  // namespace zorv
