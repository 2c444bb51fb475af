// Block starts and loop headers of hand-built chunks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "jit/blocks.hpp"

namespace zorv {
namespace {

using O = Opcode;

// The constants give LoadConst a valid operand 0, which op() fills in by default, and 1. An
// instruction's position in the list is the index that jump operands and the expected tables use.
BytecodeChunk chunk_of(std::initializer_list<Instruction> code) {
    BytecodeChunk chunk;
    chunk.constants = {Constant::integer(0), Constant::integer(1)};
    chunk.instructions = code;
    return chunk;
}

Instruction op(O kind, size_t a = 0) { return Instruction(kind, a); }

struct Expected {
    size_t extent;
    std::map<size_t, std::pair<uint32_t, uint32_t>> blocks;  // index -> (order, params)
    std::set<size_t> loop_headers;
};

void expect_layout(const BytecodeChunk& chunk, const Expected& expected) {
    BlockLayout layout = analyze_blocks(chunk);
    EXPECT_EQ(layout.extent, expected.extent);
    std::map<size_t, std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& [index, block] : layout.blocks) blocks[index] = {block.order, block.params};
    EXPECT_EQ(blocks, expected.blocks);
    EXPECT_EQ(layout.loop_headers, expected.loop_headers);
    // A header's recorded depth must equal its block's parameter count; at() throws when the
    // header is absent, which fails the test.
    for (size_t header : expected.loop_headers)
        EXPECT_EQ(layout.block_depths.at(header), expected.blocks.at(header).second);
    // Each expected header was found above, so equal sizes rule out extra depth entries.
    EXPECT_EQ(layout.block_depths.size(), expected.loop_headers.size());
}

TEST(JitBlocks, StraightLine) {
    expect_layout(chunk_of({op(O::LoadConst), op(O::Pop), op(O::ReturnNone)}), {3, {}, {}});
}

// Even without instructions the extent is 1, not 0.
TEST(JitBlocks, EmptyChunk) { expect_layout(chunk_of({}), {1, {}, {}}); }

TEST(JitBlocks, IfElse) {
    // The conditional jump at 1 numbers its target 5 before its fall-through 2. The Jump at 4 then
    // adds 7, while 5 behind it keeps the number it has.
    expect_layout(chunk_of({op(O::LoadLocal), op(O::JumpIfFalse, 5), op(O::Pop), op(O::LoadConst), op(O::Jump, 7),
                            op(O::Pop), op(O::LoadConst, 1), op(O::Return)}),
                  {8, {{5, {0, 0}}, {2, {1, 0}}, {7, {2, 0}}}, {}});
}

TEST(JitBlocks, WhileLoopWithJumpBack) {
    // Index 0 gets its number only when the JumpBack at 10 is reached, hence after 11 and 4. The
    // pops have emptied the stack by then, so the header takes no parameters.
    expect_layout(chunk_of({op(O::LoadLocal), op(O::LoadConst), op(O::LessThan), op(O::JumpIfFalse, 11), op(O::Pop),
                            op(O::LoadLocal), op(O::LoadConst, 1), op(O::Add), op(O::StoreLocal), op(O::Pop),
                            op(O::JumpBack, 0), op(O::Pop), op(O::ReturnNone)}),
                  {13, {{11, {0, 0}}, {4, {1, 0}}, {0, {2, 0}}}, {0}});
}

TEST(JitBlocks, NestedLoops) {
    // The inner header 3 is numbered before the outer 0, because its JumpBack at 6 comes before
    // the one at 8.
    expect_layout(chunk_of({op(O::LoadLocal), op(O::JumpIfFalse, 9), op(O::Pop), op(O::LoadLocal, 1),
                            op(O::JumpIfFalse, 7), op(O::Pop), op(O::JumpBack, 3), op(O::Pop), op(O::JumpBack, 0),
                            op(O::Pop), op(O::ReturnNone)}),
                  {11, {{9, {0, 0}}, {2, {1, 0}}, {7, {2, 0}}, {5, {3, 0}}, {3, {4, 0}}, {0, {5, 0}}}, {0, 3}});
}

// Values on the stack at a backward jump become the header's parameters;
// of two jumps to one header the later one's depth counts.
TEST(JitBlocks, LoopHeaderParametersFollowTheLastBackwardJump) {
    // The depth is 2 at the JumpBack at 2 and, after the Pop, 1 at the JumpIfTrue at 4. Header 1
    // thus ends with one parameter but keeps order 0 from the first jump.
    expect_layout(chunk_of({op(O::LoadConst), op(O::Dup), op(O::JumpBack, 1), op(O::Pop), op(O::JumpIfTrue, 1),
                            op(O::ReturnNone)}),
                  {6, {{1, {0, 1}}, {3, {1, 0}}, {5, {2, 0}}}, {1}});
}

TEST(JitBlocks, InstructionsAfterTheClosingReturnAreLeftOut) {
    // The return at 2 does not close the code, since the jump at 0 reaches on to 3; the one at 4
    // does, giving extent 5.
    expect_layout(chunk_of({op(O::JumpIfFalse, 3), op(O::Pop), op(O::ReturnNone), op(O::Pop), op(O::ReturnNone),
                            op(O::LoadConst), op(O::Jump, 0)}),
                  {5, {{3, {0, 0}}, {1, {1, 0}}}, {}});
}

TEST(JitBlocks, JumpPastTheEndGetsNoBlock) {
    // The extent still covers the target, 10 + 1 = 11, and the instruction behind the Jump gets a
    // block.
    expect_layout(chunk_of({op(O::Jump, 10), op(O::ReturnNone)}), {11, {{1, {0, 0}}}, {}});
}

TEST(JitBlocks, DepthNeverGoesBelowZero) {
    // Two pops on an empty stack leave the depth at 0, so the constant makes it 1 at the JumpBack.
    BytecodeChunk chunk = chunk_of({op(O::Pop), op(O::Pop), op(O::LoadConst), op(O::JumpBack, 2), op(O::ReturnNone)});
    EXPECT_EQ(analyze_blocks(chunk).block_depths.at(2), 1u);
}

}  // namespace
}  // namespace zorv
