/*
 * Checks the code of while, loop and for, including how break and continue leave the body and
 * where the loop's hidden variables live. General loops are compared as whole listings, in script
 * form and in function form. Some counting loops over slots compile to one fused instruction
 * followed by the plain loop as a fallback, so those are tested by prefix and by the presence of
 * JumpBack. Near variants of these shapes are checked for the plain loop.
 */
#include <gtest/gtest.h>

#include "compiler_support.hpp"

namespace zorv {
namespace {

using test::function_code;
using test::script_code;

// The unnamed namespace keeps this type apart from the Case of the other compiler suites.
struct Case {
    const char* source;
    const char* code;
};

TEST(CompilerLoops, GeneralForms) {
    // In the break row two PopScope close the inner and the outer block before Jump(17). The
    // target lies past the Pop at 16, which belongs to the path where the condition failed and is
    // still on the stack; after a break it was already popped at 2.
    const Case cases[] = {
        {"while a { f() }",
         "LoadGlobal(\"a\") JumpIfFalse(9) Pop PushScope LoadVar(\"f\") Call(0) Pop PopScope JumpBack(0) Pop "
         "ReturnNone"},
        {"loop { f() }", "PushScope LoadVar(\"f\") Call(0) Pop PopScope JumpBack(0) ReturnNone"},
        {"while a { if b { break } }",
         "LoadGlobal(\"a\") JumpIfFalse(16) Pop PushScope LoadVar(\"b\") JumpIfFalse(13) Pop PushScope PopScope "
         "PopScope Jump(17) PopScope Jump(14) Pop PopScope JumpBack(0) Pop ReturnNone"},
        // A name a method may read by text keeps its scope (a method runs on
        // its caller's scopes).
        {"for x in xs { f(x) }\nstruct S {\n    a\n    func g(self) { return x }\n}",
         "PushScope LoadVar(\"xs\") LoadGlobal(\"__vm_for_iterable\") Call(1) LoadConst(0) DefineGlobal(\"x\", "
         "Mutable) Pop StoreVar(\"__iter_1\") Pop LoadConst(1) StoreVar(\"__index_1\") Pop LoadVar(\"__iter_1\") "
         "LoadVar(\"__index_1\") ForNext(29) StoreVar(\"x\") Pop PushScope LoadVar(\"x\") LoadVar(\"f\") Call(1) Pop "
         "PopScope LoadVar(\"__index_1\") LoadConst(2) Add StoreVar(\"__index_1\") Pop JumpBack(12) PopScope "
         "MakeClosure(3) StoreGlobal(\"S.g\") Pop LoadConst(4) LoadConst(5) LoadConst(6) LoadConst(7) "
         "LoadGlobal(\"S.g\") CallNative(\"__vm_make_struct_def\", 5) Pop ReturnNone"},
        // Any other takes slots of the script.
        {"for x in xs { f(x) }",
         "LoadVar(\"xs\") LoadGlobal(\"__vm_for_iterable\") Call(1) StoreLocal(0) Pop LoadConst(0) StoreLocal(1) "
         "Pop LoadLocal(0) LoadLocal(1) ForNext(23) StoreLocal(2) Pop LoadLocal(2) LoadVar(\"f\") Call(1) Pop "
         "LoadLocal(1) LoadConst(1) Add StoreLocal(1) Pop JumpBack(8) ReturnNone"},
    };
    for (const Case& c : cases) EXPECT_EQ(script_code(c.source), c.code) << c.source;
}

TEST(CompilerLoops, ForInAFunctionUsesSlotsAndContinueAdvances) {
    // continue becomes Jump(14), the start of the index increment, and not a jump to 8 where the
    // next element is fetched. Skipping the increment would deliver the same element again without
    // end. ForNext(20) leaves the loop with nothing to pop.
    EXPECT_EQ(function_code("func f(xs) { for x in xs { continue } }"),
              "LoadLocal(0) LoadGlobal(\"__vm_for_iterable\") Call(1) StoreLocal(1) Pop LoadConst(0) StoreLocal(2) "
              "Pop LoadLocal(1) LoadLocal(2) ForNext(20) StoreLocal(3) Pop Jump(14) LoadLocal(2) LoadConst(1) Add "
              "StoreLocal(2) Pop JumpBack(8) ReturnNone");
    // Nested loops at different depths get different hidden names; the body
    // shares the loop variable's depth.
    auto nested = test::compile_source("func f(a) { for x in a { for y in a { g() } } }");
    // The position in this list is the slot number: a has 0, the outer loop takes 1 to 3 and the
    // inner loop 4 to 6.
    EXPECT_EQ(test::first_function(nested.chunk)->local_names,
              (std::vector<std::string>{"a", "__iter_2", "__index_2", "x", "__iter_3", "__index_3", "y"}));
    // The loop variable and the let of the body fall into one scope, so this is a duplicate and
    // not shadowing.
    EXPECT_EQ(function_code("func f(a) { for x in a { let x = 1 } }"),
              "error: Duplicate declaration in the same scope: x");
}

TEST(CompilerLoops, FusedWhileShapes) {
    // The operands are parameter slots: s, i, n are 0, 1, 2 in the first row and m, t, i, n are 0
    // to 3 in the last. Both i * 2 and 2 * i must give the same instruction.
    const Case cases[] = {
        {"func f(s, i, n) { while i < n { s = s + \"x\"\n i = i + 1 } }",
         "AppendConstCharUntilLocalInPlace(0, 1, 2, 'x') ReturnNone"},
        {"func f(m, i, n) { while i < n { m[i] = i * 2\n i = i + 1 } }",
         "FillIntMapWithDoubleUntilLocalInPlace(0, 1, 2) ReturnNone"},
        {"func f(m, i, n) { while i < n { m[i] = 2 * i\n i = i + 1 } }",
         "FillIntMapWithDoubleUntilLocalInPlace(0, 1, 2) ReturnNone"},
        {"func f(m, t, i, n) { while i < n { t = t + m[i]\n i = i + 1 } }",
         "SumIntMapUntilLocalInPlace(0, 1, 2, 3) ReturnNone"},
    };
    // Each fused loop is followed by a jump over the plain loop it stands
    // for, which runs when the operands are not the kinds it handles.
    for (const Case& c : cases) {
        std::string code = function_code(c.source);
        // Cuts the closing ReturnNone off the row, since the plain loop stands between the fused
        // instruction and the function's end.
        std::string fused = std::string(c.code).substr(0, std::string(c.code).find(" ReturnNone"));
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(code.rfind(fused + " Jump(", 0), 0u) << c.source << "\n" << code;
        EXPECT_NE(code.find("JumpBack"), std::string::npos) << code;
    }
    // Near misses take the general form.
    const char* general[] = {
        "func f(s, i, n) { while i < n { s = s + \"x\"\n i = i + 2 } }",
        "func f(s, i, n) { while i < n { s = s + \"xy\"\n i = i + 1 } }",
        "func f(s, i, n) { while i <= n { s = s + \"x\"\n i = i + 1 } }",
        "func f(s, i, n) { while i < n { s = s + \"x\"\n i = i + 1\n g() } }",
    };
    // Each source departs from the first fused one in a single point: a step of 2, a string of two
    // characters, <= in place of <, or a third statement.
    for (const char* source : general) EXPECT_NE(function_code(source).find("JumpBack"), std::string::npos) << source;
    // At script level s, i and n are globals and have no slots for a fused instruction to name.
    EXPECT_NE(script_code("while i < n { s = s + \"x\"\n i = i + 1 }").find("JumpBack"), std::string::npos);
}

}  // namespace
}  // namespace zorv
