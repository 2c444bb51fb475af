/*
 * Compares the code of small scripts compiled with and without the optimizer, and runs
 * optimize_chunk directly on chunks built by hand. Chunks are mostly compared as rendered text, in
 * which jump operands are instruction positions and LoadConst operands are indexes into the
 * constant pool. Removing an instruction therefore shifts jump targets, source positions and
 * handler ranges, and the tests check that these are renumbered together. The last tests cover
 * when the optimizer must leave code alone: at jump targets, for certain top-level constructs, and
 * for operations it may not compute early.
 */
#include "optimizer/optimizer.hpp"

#include <gtest/gtest.h>

#include "compiler_support.hpp"

namespace zorv {
namespace {

using test::script_code;

// The unoptimized text is pinned too, so a change in what the compiler emits can be told from a
// change in what the optimizer does.
struct Case {
    const char* source;
    const char* before;
    const char* after;
};

// Each row: the script's code unoptimized and optimized.
TEST(Optimizer, BeforeAndAfterChunks) {
    // Operands of LoadConst are pool indexes, not values. In print(1 + 2) the pool holds 1 and 2,
    // and the folded 3 is appended as index 2. In print(1 + 2 + 3) the literal 3 already has index
    // 2, so the result reads LoadConst(2) twice, which is 3 + 3.
    const Case cases[] = {
        {"print(1 + 2)", "LoadConst(0) LoadConst(1) Add LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(2) LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        // The folded 3 reuses the literal's pool entry.
        {"print(3, 1 + 2)", "LoadConst(0) LoadConst(1) LoadConst(2) Add LoadGlobal(\"print\") Call(2) Pop ReturnNone",
         "LoadConst(0) LoadConst(0) LoadGlobal(\"print\") Call(2) Pop ReturnNone"},
        // One fold per position and pass.
        {"print(1 + 2 + 3)",
         "LoadConst(0) LoadConst(1) Add LoadConst(2) Add LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(2) LoadConst(2) Add LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        {"print(1 + 2 * 3)",
         "LoadConst(0) LoadConst(1) LoadConst(2) Mul Add LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(0) LoadConst(3) Add LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        // A negative literal is already one constant.
        {"print(-7 % 2)", "LoadConst(0) LoadConst(1) Mod LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(2) LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        {"print(!true)", "LoadConst(0) Not LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(1) LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        // Left for run time: the error must happen there.
        {"print(1 / 0)", "LoadConst(0) LoadConst(1) Div LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(0) LoadConst(1) Div LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        {"print(\"a\" < \"b\")", "LoadConst(0) LoadConst(1) LessThan LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(0) LoadConst(1) LessThan LoadGlobal(\"print\") Call(1) Pop ReturnNone"},
        // A literal statement disappears.
        {"1", "LoadConst(0) Pop ReturnNone", "ReturnNone"},
        // Code after a return is unreachable.
        {"return 1\nprint(2)", "LoadConst(0) Return LoadConst(1) LoadGlobal(\"print\") Call(1) Pop ReturnNone",
         "LoadConst(0) Return"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_code(c.source, false), c.before) << c.source;
        EXPECT_EQ(script_code(c.source, true), c.after) << c.source;
    }
}

// Nested ifs in a function body: the inner if's exit jump lands on the
// outer one's, and is sent straight to the final target.
TEST(Optimizer, JumpToJumpInsideAFunction) {
    const char* source = "func f() { if a { if b { g() } } else { h() } }\nprint(f())";
    auto before = test::compile_source(source, false);
    auto after = test::compile_source(source, true);
    EXPECT_EQ(test::code_text(*test::first_function(before.chunk)),
              "LoadVar(\"a\") JumpIfFalse(12) Pop LoadVar(\"b\") JumpIfFalse(10) Pop LoadVar(\"g\") Call(0) Pop "
              "Jump(11) Pop Jump(16) Pop LoadVar(\"h\") Call(0) Pop ReturnNone");
    // Only position 9 changes: its Jump(11) pointed at the Jump(16) in position 11 and now goes to
    // 16 itself. The jump in position 11 must stay, since the path where b is false still falls
    // into it from position 10.
    EXPECT_EQ(test::code_text(*test::first_function(after.chunk)),
              "LoadVar(\"a\") JumpIfFalse(12) Pop LoadVar(\"b\") JumpIfFalse(10) Pop LoadVar(\"g\") Call(0) Pop "
              "Jump(16) Pop Jump(16) Pop LoadVar(\"h\") Call(0) Pop ReturnNone");
}

// The plain loop behind a fused counted loop is reached only when the fused
// form skips the jump after it; the optimizer must keep it.
TEST(Optimizer, KeepsThePlainLoopBehindAFusedLoop) {
    const char* source = "func f(a, n) { mut t = 0\n mut i = 0\n while i < n { t = t + a[i]\n i = i + 1 }\n return t }\n"
                         "print(f([1], 1))";
    auto before = test::compile_source(source, false);
    auto after = test::compile_source(source, true);
    // Only the unreachable closing ReturnNone goes.
    std::string kept = test::code_text(*test::first_function(before.chunk));
    // The explicit return ends the function, so the closing ReturnNone cannot be reached. It is
    // cut with its leading space because the text separates instructions by one.
    kept.resize(kept.size() - std::string(" ReturnNone").size());
    EXPECT_EQ(test::code_text(*test::first_function(after.chunk)), kept);
}

// Hand-made chunks for the rewrites the compiler's own output rarely shows.
TEST(Optimizer, PeepholesRenumberJumpsAndHandlers) {
    BytecodeChunk c;
    // Store and load use the same name index, which is what lets the pair become Dup and StoreVar.
    size_t x = c.intern_name("x");
    c.constants = {Constant::integer(1)};
    c.instructions = {
        Instruction(Opcode::Jump, 2),          // 0 → a jump: redirected to 4
        Instruction(Opcode::Nop),              // 1 unreachable
        Instruction(Opcode::Jump, 4),          // 2
        Instruction(Opcode::Nop),              // 3 unreachable
        Instruction(Opcode::LoadConst, 0),     // 4
        Instruction(Opcode::StoreVar, x),      // 5
        Instruction(Opcode::LoadVar, x),       // 6 → Dup, StoreVar
        Instruction(Opcode::Pop),              // 7
        Instruction(Opcode::Pop),              // 8
        Instruction(Opcode::ReturnNone),       // 9
    };
    // One entry belongs to an instruction that stays and one to an unreachable Nop, to see the
    // first move and the second vanish.
    c.source_map[4] = {1, 1};
    c.source_map[3] = {9, 9};
    optimize_chunk(c);
    // With positions 1 and 3 gone, old position 2 becomes 1 and old 4 becomes 2. The first jump is
    // redirected from 2 to 4 and then renumbered, so both jumps read Jump(2). Dup leaves a copy of
    // the value on the stack, sparing the load after the store.
    EXPECT_EQ(test::code_text(c), "Jump(2) Jump(2) LoadConst(0) Dup StoreVar(\"x\") Pop Pop ReturnNone");
    EXPECT_EQ(c.source_map.size(), 1u);
    EXPECT_EQ(c.source_map.at(2), (std::pair<size_t, size_t>{1, 1}));

    // A handler's catch block is a root and its positions follow the code.
    BytecodeChunk t;
    size_t e = t.intern_name("e");
    t.instructions = {
        Instruction(Opcode::BeginTry, 5), Instruction(Opcode::Throw), Instruction(Opcode::Nop),
        Instruction(Opcode::EndTry),      Instruction(Opcode::Jump, 7), Instruction(Opcode::BeginCatch, e),
        Instruction(Opcode::EndCatch),    Instruction(Opcode::ReturnNone),
    };
    // The positions match the code above: the range starts at BeginTry, 4 is the jump out of the
    // block, and 5 is BeginCatch, also the operand of BeginTry.
    t.exception_handlers = {{0, 4, 5, "e"}};
    optimize_chunk(t);
    EXPECT_EQ(test::code_text(t), "BeginTry(2) Throw BeginCatch(\"e\") EndCatch ReturnNone");
    // Throw ends the block, so positions 2 to 4 are removed and BeginCatch moves from 5 to 2. The
    // range's end at 4 pointed at a removed instruction and moves to the next one kept, which is
    // also 2.
    EXPECT_EQ(t.exception_handlers[0], (ExceptionHandler{0, 2, 2, "e"}));
}

TEST(Optimizer, JumpTargetsBlockFolding) {
    BytecodeChunk c;
    c.constants = {Constant::integer(1), Constant::integer(2)};
    // The jump back goes to position 1, so each later round loads 2 again and adds it to the sum
    // on the stack: 1 + 2 = 3, then 3 + 2 = 5. Folding the first three instructions would remove
    // the place the loop returns to.
    c.instructions = {Instruction(Opcode::LoadConst, 0), Instruction(Opcode::LoadConst, 1), Instruction(Opcode::Add),
                      Instruction(Opcode::JumpBack, 1), Instruction(Opcode::ReturnNone)};
    optimize_chunk(c);
    // No fold across the loop start; the ReturnNone after the loop is dead.
    EXPECT_EQ(test::code_text(c), "LoadConst(0) LoadConst(1) Add JumpBack(1)");
}

// The gate looks at the script's own top level only.
TEST(Optimizer, TopLevelConstructsKeepTheWholeProgramUnoptimized) {
    // Each row starts with an expression that would be folded otherwise, so equal code with and
    // without the optimizer proves that the construct held it back.
    const char* blocked[] = {
        "print(1 + 2)\nlet z = a && b",
        "print(1 + 2)\nlet z = a || b",
        "print(1 + 2)\nthrow(\"x\")",
        "print(1 + 2)\nlet z = f()?",
        "print(1 + 2)\ntry { f() } except e { }",
        "print(1 + 2)\no.go()",
        "print(1 + 2)\nmatch v { case Some(x): { } }",
    };
    for (const char* source : blocked) {
        EXPECT_EQ(script_code(source, true), script_code(source, false)) << source;
    }
    // A try inside a function does not close the gate. The missing Add shows that 1 + 2 was folded
    // in the function's own chunk.
    auto c = test::compile_source("func f(a) { try { return 1 + 2 } except e { } }\nprint(f(1))", true);
    ASSERT_EQ(c.error, "");
    std::string inner = test::code_text(*test::first_function(c.chunk));
    EXPECT_EQ(inner.find("Add"), std::string::npos) << inner;
    // The other way round: && at the top level also keeps the function's chunk unoptimized, so its
    // Add must still be there.
    auto blocked_inner = test::compile_source("func f() { return 1 + 2 }\nprint(a && b)", true);
    EXPECT_NE(test::code_text(*test::first_function(blocked_inner.chunk)).find("Add"), std::string::npos);
}

TEST(OptimizerFolding, TableOfConstantPairs) {
    using C = Constant;
    double nan = std::numeric_limits<double>::quiet_NaN();
    int64_t min = std::numeric_limits<int64_t>::min();
    int64_t max = std::numeric_limits<int64_t>::max();
    // An empty result means the operation must stay in the code and run when the script does.
    struct Fold {
        C left, right;
        Opcode op;
        std::optional<C> result;
    };
    // Integer division cuts toward zero, so -7 / 2 is -3 with remainder -1. Results that do not
    // fit 64 bits stay unfolded, among them min / -1, which would be 2^63. Float equality has a
    // tiny tolerance: 1e-17 and 2e-17 count as equal although LessThan is also true, while 1.0 and
    // 1.0000000000000002, about 2.2e-16 apart, do not.
    const Fold folds[] = {
        {C::integer(7), C::integer(2), Opcode::Div, C::integer(3)},
        {C::integer(-7), C::integer(2), Opcode::Div, C::integer(-3)},
        {C::integer(7), C::integer(2), Opcode::Mod, C::integer(1)},
        {C::integer(-7), C::integer(2), Opcode::Mod, C::integer(-1)},
        {C::integer(5), C::integer(0), Opcode::Mod, std::nullopt},
        {C::integer(min), C::integer(-1), Opcode::Div, std::nullopt},
        {C::integer(max), C::integer(1), Opcode::Add, std::nullopt},
        {C::integer(min), C::integer(1), Opcode::Sub, std::nullopt},
        {C::integer(max), C::integer(2), Opcode::Mul, std::nullopt},
        {C::integer(1), C::integer(2), Opcode::LessThan, C::boolean(true)},
        {C::integer(1), C::integer(2), Opcode::And, std::nullopt},
        {C::integer(2), C::floating(0.5), Opcode::Div, C::floating(4.0)},
        {C::integer(2), C::floating(0.0), Opcode::Div, std::nullopt},
        {C::integer(2), C::floating(1.0), Opcode::Mod, std::nullopt},
        {C::integer(2), C::floating(1.0), Opcode::Equal, std::nullopt},
        {C::floating(1.0), C::integer(0), Opcode::Div, std::nullopt},
        {C::floating(1.0), C::floating(0.0), Opcode::Div, std::nullopt},
        {C::floating(-7.5), C::floating(2.0), Opcode::Mod, C::floating(-1.5)},
        {C::floating(1.0), C::floating(nan), Opcode::NotEqual, C::boolean(true)},
        {C::floating(1.0), C::floating(nan), Opcode::LessEqual, C::boolean(false)},
        {C::floating(1e-17), C::floating(2e-17), Opcode::Equal, C::boolean(true)},
        {C::floating(1e-17), C::floating(2e-17), Opcode::NotEqual, C::boolean(false)},
        {C::floating(1e-17), C::floating(2e-17), Opcode::LessThan, C::boolean(true)},
        {C::floating(1.0), C::floating(1.0000000000000002), Opcode::Equal, C::boolean(false)},
        {C::string("a"), C::string("b"), Opcode::Add, C::string("ab")},
        {C::string("a"), C::string("a"), Opcode::Equal, C::boolean(true)},
        {C::string("a"), C::string("b"), Opcode::LessThan, std::nullopt},
        {C::boolean(true), C::boolean(false), Opcode::And, C::boolean(false)},
        {C::boolean(true), C::boolean(false), Opcode::Or, C::boolean(true)},
        {C::boolean(true), C::boolean(false), Opcode::Add, std::nullopt},
        {C::none(), C::none(), Opcode::Equal, std::nullopt},
        {C::integer(1), C::boolean(true), Opcode::Add, std::nullopt},
    };
    for (size_t i = 0; i < std::size(folds); ++i) {
        // Each row gets a chunk of its own, so constants added by one fold cannot be reused by the
        // next.
        BytecodeChunk c;
        c.constants = {folds[i].left, folds[i].right};
        c.instructions = {Instruction(Opcode::LoadConst, 0), Instruction(Opcode::LoadConst, 1),
                          Instruction(folds[i].op), Instruction(Opcode::Return)};
        optimize_chunk(c);
        if (!folds[i].result) {
            // All four instructions still there means no fold took place.
            EXPECT_EQ(c.instructions.size(), 4u) << "case " << i;
            continue;
        }
        // A fold turns two loads and the operator into one load, leaving LoadConst and Return. The
        // test stops here on a wrong count because the next line reads the first instruction as
        // that load.
        ASSERT_EQ(c.instructions.size(), 2u) << "case " << i;
        // Goes through the operand instead of expecting a fixed index, as a result equal to an
        // input may reuse its pool entry.
        EXPECT_EQ(c.constants[c.instructions[0].operand(0)], *folds[i].result) << "case " << i;
    }
}

}  // namespace
}  // namespace zorv
