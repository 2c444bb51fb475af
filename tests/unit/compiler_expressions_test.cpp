/*
 * Pins the exact instructions the compiler emits for expressions, by comparing a rendered listing
 * of the compiled chunk with an expected string. Rows of source and listing go through script_code
 * for top-level statements and through function_code for the first function of the source. A
 * compile error comes back from the same helpers as text, so error rows fit the same kind of
 * table. Expressions built by hand as tree nodes go to Compiler directly instead. The listings
 * show constant indexes and jump targets, so a change in the order of emission changes the
 * expected text.
 */
#include <gtest/gtest.h>

#include "compiler_support.hpp"

namespace zorv {
namespace {

using test::function_code;
using test::script_code;

// Holds plain literals; the comparison with the std::string from the helpers is by content, not by
// pointer.
struct Case {
    const char* source;
    const char* code;
};

// Each source is one expression statement of a script (so its code ends
// with Pop ReturnNone).
TEST(CompilerExpressions, ScriptForms) {
    const Case cases[] = {
        {"1 + 2", "LoadConst(0) LoadConst(1) Add Pop ReturnNone"},
        {"2 * 2", "LoadConst(0) LoadConst(0) Mul Pop ReturnNone"},
        {"1.5 - true", "LoadConst(0) LoadConst(1) Sub Pop ReturnNone"},
        {"a / b % c", "LoadGlobal(\"a\") LoadGlobal(\"b\") Div LoadGlobal(\"c\") Mod Pop ReturnNone"},
        {"a < b", "LoadGlobal(\"a\") LoadGlobal(\"b\") LessThan Pop ReturnNone"},
        {"a >= b", "LoadGlobal(\"a\") LoadGlobal(\"b\") GreaterEqual Pop ReturnNone"},
        {"a != b", "LoadGlobal(\"a\") LoadGlobal(\"b\") NotEqual Pop ReturnNone"},
        {"-x", "LoadGlobal(\"x\") Negate Pop ReturnNone"},
        {"!x", "LoadGlobal(\"x\") Not Pop ReturnNone"},
        {"a && b",
         "LoadGlobal(\"a\") JumpIfFalse(7) Pop LoadConst(0) LoadGlobal(\"b\") And Jump(9) Pop LoadConst(1) Pop "
         "ReturnNone"},
        {"a || b",
         "LoadGlobal(\"a\") JumpIfTrue(7) Pop LoadConst(0) LoadGlobal(\"b\") Or Jump(9) Pop LoadConst(1) Pop "
         "ReturnNone"},
        {"a ?? b",
         "LoadGlobal(\"a\") Dup LoadConst(0) Equal JumpIfFalse(9) Pop Pop LoadGlobal(\"b\") Jump(10) Pop Pop "
         "ReturnNone"},
        {"a?.b", "LoadGlobal(\"a\") LoadConst(0) CallNative(\"__vm_optional_field\", 2) Pop ReturnNone"},
        {"v |> f(1, 2)", "LoadGlobal(\"v\") LoadConst(0) LoadConst(1) LoadGlobal(\"f\") Call(3) Pop ReturnNone"},
        {"v |> f", "LoadGlobal(\"v\") LoadGlobal(\"f\") Call(1) Pop ReturnNone"},
        {"f(1)", "LoadConst(0) LoadGlobal(\"f\") Call(1) Pop ReturnNone"},
        {"o.go(1)", "LoadGlobal(\"o\") LoadConst(0) LoadGlobal(\"o\") FieldGet(\"go\") Call(2) Pop ReturnNone"},
        {"Promise.all(ps)",
         "LoadConst(0) LoadGlobal(\"ps\") CallNative(\"__vm_dotted_call\", 2) JumpIfTrue(8) Pop FieldGet(\"all\") "
         "Call(2) Jump(9) Pop Pop ReturnNone"},
        {"next_obj().go()", "LoadGlobal(\"next_obj\") Call(0) Dup FieldGet(\"go\") Call(1) Pop ReturnNone"},
        {"next_obj().go(1)",
         "LoadGlobal(\"next_obj\") Call(0) StoreGlobal(\" receiver 0\") LoadConst(0) LoadGlobal(\" receiver 0\") "
         "LoadConst(1) StoreGlobal(\" receiver 0\") Pop FieldGet(\"go\") Call(2) Pop ReturnNone"},
        {"next_obj().map(f)",
         "LoadGlobal(\"next_obj\") Call(0) LoadGlobal(\"f\") CallNative(\"map\", 2) Pop ReturnNone"},
        {"xs.map(f).filter(g)",
         "LoadGlobal(\"xs\") LoadGlobal(\"f\") CallNative(\"map\", 2) LoadGlobal(\"g\") CallNative(\"filter\", 2) "
         "Pop ReturnNone"},
        {"\"a${x}b\"",
         "LoadConst(0) LoadGlobal(\"x\") LoadGlobal(\"to_string\") Call(1) LoadConst(1) Add Add Pop ReturnNone"},
        {"\"${x}\"", "LoadGlobal(\"x\") LoadGlobal(\"to_string\") Call(1) Pop ReturnNone"},
        {"Color::Red(1, 2)", "LoadConst(0) LoadConst(1) LoadConst(2) CallNative(\"__vm_make_tagged\", 3) Pop ReturnNone"},
        {"Result::Ok(1)", "LoadConst(0) MakeOk Pop ReturnNone"},
        {"Result::Err(1)", "LoadConst(0) MakeErr Pop ReturnNone"},
        {"Option::Some(1)", "LoadConst(0) MakeSome Pop ReturnNone"},
        {"Option::None", "MakeNone Pop ReturnNone"},
        {"throw(\"x\")", "LoadConst(0) Throw Pop ReturnNone"},
        {"Ok(1)", "LoadConst(0) MakeOk Pop ReturnNone"},
        {"Err(1)", "LoadConst(0) MakeErr Pop ReturnNone"},
        {"Some(1)", "LoadConst(0) MakeSome Pop ReturnNone"},
        {"None", "MakeNone Pop ReturnNone"},
        {"f()?", "LoadGlobal(\"f\") Call(0) TryUnwrap Pop ReturnNone"},
        {"await p", "LoadGlobal(\"p\") Await Pop ReturnNone"},
        {"Point { x: 1, y: 2 }", "LoadConst(0) LoadConst(1) MakeStruct(\"Point\", [\"x\", \"y\"]) Pop ReturnNone"},
        {"p.x", "LoadGlobal(\"p\") FieldGet(\"x\") Pop ReturnNone"},
        {"[]", "MakeArray(0) Pop ReturnNone"},
        {"[1, 2]", "LoadConst(0) LoadConst(1) MakeArray(2) Pop ReturnNone"},
        {"[1, ...xs]", "PushArrayMarker LoadConst(0) LoadGlobal(\"xs\") SpreadArray MakeArrayFromMarker Pop ReturnNone"},
        {"{}", "MakeDict(0) Pop ReturnNone"},
        {"{\"a\": 1, \"b\": 2, \"a\": 3}",
         "LoadConst(0) LoadConst(1) LoadConst(2) MakeDictWithKeys([\"a\", \"b\", \"a\"]) Pop ReturnNone"},
        {"{k: 1}", "LoadGlobal(\"k\") LoadConst(0) MakeDict(1) Pop ReturnNone"},
        {"{\"a\": 1, ...d}",
         "PushArrayMarker PushArrayMarker LoadConst(0) LoadConst(1) LoadGlobal(\"d\") SpreadDict MakeDictFromMarker "
         "Pop ReturnNone"},
        {"items[i]", "LoadGlobal(\"items\") LoadGlobal(\"i\") IndexGet Pop ReturnNone"},
        {"g(func(a) { return a })", "MakeClosure(0) LoadGlobal(\"g\") Call(1) Pop ReturnNone"},
    };
    // The source is printed on failure because the rows share this one check, and EXPECT lets the
    // remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(script_code(c.source), c.code) << c.source;
}

// In a function a parameter is read by its slot and an unknown name through LoadVar, where a
// script uses LoadGlobal. Indexing a parameter fuses into IndexGetInPlace, which names the slot,
// so just the index is pushed.
TEST(CompilerExpressions, FunctionBodyForms) {
    // The receiver of o.h().go(...) must be evaluated once but is needed twice, as first argument
    // and for the field lookup. StoreLocal(1) keeps a copy in a slot after the one of o; once the
    // arguments are pushed, LoadLocal(1) brings it back and the slot is overwritten with a
    // constant. Call(2) then counts the receiver and one argument.
    const Case cases[] = {
        {"func f(items, i) { return items[i] }", "LoadLocal(1) IndexGetInPlace(0) Return ReturnNone"},
        {"func f() { return g }", "LoadVar(\"g\") Return ReturnNone"},
        {"func f(o) { return o.h().go(o.k(1)) }",
         "LoadLocal(0) LoadLocal(0) FieldGet(\"h\") Call(1) StoreLocal(1) LoadLocal(0) LoadConst(0) LoadLocal(0) "
         "FieldGet(\"k\") Call(2) LoadLocal(1) LoadConst(1) StoreLocal(1) Pop FieldGet(\"go\") Call(2) Return "
         "ReturnNone"},
        {"func* f() { yield }", "LoadConst(0) Yield Pop ReturnNone"},
    };
    for (const Case& c : cases) EXPECT_EQ(function_code(c.source), c.code) << c.source;
    // A yield in the body is enough to make a generator, even without the star after func.
    auto gen = test::compile_source("func f() { yield 1 }");
    EXPECT_TRUE(test::first_function(gen.chunk)->is_generator);
}

TEST(CompilerExpressions, ErrorsAndTheirTexts) {
    // The prefix "error: " is added by the helper and is not part of the compiler's message.
    const Case cases[] = {
        {"Option::None(1)", "error: Option::None takes no arguments"},
        {"Option::Some()", "error: Option::Some(...) requires exactly one argument"},
        {"Result::Ok(1, 2)", "error: Result::Ok(...) requires exactly one argument"},
        {"Result::Err()", "error: Result::Err(...) requires exactly one argument"},
        {"throw(1, 2)", "error: throw() requires exactly one argument"},
        {"let f = func(a, a) { }", "error: Duplicate declaration in the same scope: a"},
    };
    for (const Case& c : cases) EXPECT_EQ(script_code(c.source), c.code) << c.source;

    // Operators and forms the parser never produces.
    auto compile_expr = [](Expr e) {
        // The tree is built here without the parser, and the compiler's message is returned
        // without a prefix, so the texts below differ in form from the table above.
        StmtList program;
        program.push_back(st::ExprStmt{std::move(e)});
        auto r = Compiler().compile_program(program);
        return r.ok() ? std::string("ok") : r.error();
    };
    EXPECT_EQ(compile_expr(ex::UnaryOp{"~", Expr(ex::Int{1})}), "Unknown unary operator: ~");
    EXPECT_EQ(compile_expr(ex::BinaryOp{Expr(ex::Int{1}), "**", Expr(ex::Int{2})}), "Unknown binary operator: **");
    // Optional chaining travels as a binary operator whose right side has to be a string node; the
    // integer 2 is refused at compile time.
    EXPECT_EQ(compile_expr(ex::BinaryOp{Expr(ex::Identifier{"a"}), "?.", Expr(ex::Int{2})}),
              "Optional chaining requires a field-name string on the right-hand side");
    // A spread has a meaning inside an array or dict literal, as in the rows for [1, ...xs] and
    // {"a": 1, ...d}, and is refused as a statement of its own.
    EXPECT_EQ(compile_expr(ex::Spread{Expr(ex::Identifier{"xs"})}), "Spread operator cannot be compiled as standalone expression");
    ex::Function async_gen;
    async_gen.is_async = async_gen.is_generator = true;
    EXPECT_EQ(compile_expr(std::move(async_gen)), "Async generators are not supported");
}

// Flags of a function body stay with its own compiler.
TEST(CompilerExpressions, NestedBodiesKeepTheirFlags) {
    // The second argument turns the optimizer on, unlike in the tables above.
    auto c = test::compile_source("let f = func(a, b) { return a && b }\nprint(1 + 2)", true);
    // On an error the helper returns an empty chunk, so the test stops here before comparing its
    // code.
    ASSERT_EQ(c.error, "");
    // The body of f contains the jumps of &&, yet the script's 1 + 2 is still folded into one
    // LoadConst(3) instead of two loads and an Add.
    EXPECT_EQ(test::code_text(c.chunk),
              "MakeClosure(0) DefineGlobal(\"f\", LetImmutable) Pop LoadConst(3) LoadGlobal(\"print\") Call(1) Pop "
              "ReturnNone");
}

}  // namespace
}  // namespace zorv
