// Which instructions the JIT accepts, and how the scans report the rest.
#include <gtest/gtest.h>

#include "jit/supported_set.hpp"

namespace zorv {
namespace {

using O = Opcode;

// Checks three separate questions about bytecode: whether the JIT takes a single instruction,
// whether the script tier refuses an opcode, and where a chunk's first unsupported instruction
// stands. The chunks are built by hand and only scanned, never run. An operand can decide the
// answer as well as the opcode, so the table pairs instructions with a chunk of two constants,
// where index 1 is in range and index 2 is not.
TEST(JitSupportedSet, KindsInAndOut) {
    BytecodeChunk chunk;
    chunk.constants = {Constant::integer(1), Constant::integer(2)};
    struct Case {
        Instruction instruction;
        bool inside;
    };
    const Case cases[] = {
        {Instruction(O::LoadConst, 1), true},
        {Instruction(O::LoadConst, 2), false},  // index equal to the constant count
        {Instruction(O::MakeDict, 0), true},
        {Instruction(O::MakeDict, 1), false},
        {Instruction(O::LoadLocal, 0), true},
        {Instruction(O::Add), true},
        {Instruction(O::JumpBack, 0), true},
        {Instruction(O::Call, 2), true},
        {Instruction(O::ReturnNone), true},
        {Instruction(O::IndexGetInPlace, 0), true},
        {Instruction(O::IndexSetInPlace, 0), true},
        {Instruction(O::LoadCapture, 0), false},
        {Instruction(O::AddInPlace, 0), false},
        {Instruction(O::ForNext, 0), false},
        {Instruction(O::MakeArray, 0), false},
        {Instruction(O::MakeDictWithKeys, 0), false},
        {Instruction(O::IndexGet), false},
        {Instruction(O::IndexSet), false},
        {Instruction(O::FieldGet, 0), false},
        {Instruction(O::SpreadArray), false},
        {Instruction(O::MakeStruct), false},
        {Instruction(O::Nop), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jit_supports(chunk, c.instruction), c.inside) << opcode_name(c.instruction.op);
}

// This answer rests on the opcode alone and is no mirror of jit_supports. Add is supported above
// yet refused here, and SpreadArray is the other way round.
TEST(JitSupportedSet, ScriptTierRefusals) {
    for (O op : {O::LoadVar, O::Add, O::MakeDict, O::IndexGetInPlace, O::DefineGlobal})
        EXPECT_TRUE(jit_script_tier_refuses(op)) << opcode_name(op);
    for (O op : {O::LoadConst, O::LoadLocal, O::StoreVar, O::JumpBack, O::Call, O::SpreadArray})
        EXPECT_FALSE(jit_script_tier_refuses(op)) << opcode_name(op);
}

TEST(JitSupportedSet, FunctionScanStopsAtTheFirstReturn) {
    BytecodeChunk body;
    body.instructions = {Instruction(O::LoadLocal, 0), Instruction(O::Return), Instruction(O::MakeArray, 0)};
    // With true the scan ends at the Return at index 1 and never meets MakeArray. With false it
    // goes on and finds it at index 2.
    EXPECT_EQ(first_jit_unsupported(body, true), std::nullopt);
    EXPECT_EQ(first_jit_unsupported(body, false), std::optional<size_t>(2));
    // The search by name covers the code after the return too, and reports the chunk under the
    // name passed in.
    auto found = find_jit_unsupported_instruction(body, "f");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->chunk_name, "f");
    EXPECT_EQ(found->index, 2u);
    EXPECT_EQ(found->instruction.op, O::MakeArray);
}

TEST(JitSupportedSet, NestedFunctionsAreReportedUnderTheirNames) {
    BytecodeChunk clean;
    clean.name = "clean";
    clean.instructions = {Instruction(O::ReturnNone)};
    BytecodeChunk anonymous;
    anonymous.instructions = {Instruction(O::LoadLocal, 0), Instruction(O::FieldGet, 0)};
    BytecodeChunk script;
    script.constants = {Constant::function(clean), Constant::integer(3), Constant::function(anonymous)};
    script.instructions = {Instruction(O::LoadConst, 1), Instruction(O::Pop)};

    // This scan looks at the script's own two instructions and not into the functions among its
    // constants.
    EXPECT_EQ(first_jit_unsupported(script, false), std::nullopt);
    auto found = find_jit_unsupported_instruction(script, "<script>");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->chunk_name, "<anonymous-function>");
    // The index counts within the nested chunk, where FieldGet follows LoadLocal, and not within
    // the script. The search passes over the supported function and the integer to get there.
    EXPECT_EQ(found->index, 1u);

    // A chunk with no instructions and no constants has nothing to report.
    BytecodeChunk empty;
    EXPECT_FALSE(find_jit_unsupported_instruction(empty, "<script>"));
}

}  // namespace
}  // namespace zorv
