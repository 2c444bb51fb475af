#pragma once
// Where compiled code is cut into blocks: how many leading instructions a
// compilation translates, which instructions start a block, and which
// blocks are loop headers that receive the operand stack as parameters.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "bytecode/chunk.hpp"

namespace zorv {

struct BlockStart {
    uint32_t order = 0;   // creation order: the translation makes its blocks in it
    uint32_t params = 0;  // word parameters of the block (loop headers only)
};

struct BlockLayout {
    size_t extent = 0;                    // leading instructions to translate
    std::map<size_t, BlockStart> blocks;  // instruction index -> block it starts
    std::set<size_t> loop_headers;        // targets of backward jumps
    std::map<size_t, uint32_t> block_depths;  // loop header -> parameter count
};

// Every instruction with a target, ForNext's loop end among them. Inline:
// the plans ask it of every instruction, many times over.
inline bool is_jump(Opcode op) noexcept {
    return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::JumpBack ||
           op == Opcode::ForNext;
}
inline bool is_return(Opcode op) noexcept { return op == Opcode::Return || op == Opcode::ReturnNone; }
// The first loop's header: the least target of a JumpBack among the
// chunk's first `end` instructions, or `end` when none jumps back.
size_t first_loop_header(const BytecodeChunk& chunk, size_t end) noexcept;
// What one instruction does to the operand stack depth, as the layout
// counts it.
int32_t stack_effect(const BytecodeChunk& chunk, const Instruction& instruction) noexcept;

// Never fails: every chunk has a layout.
BlockLayout analyze_blocks(const BytecodeChunk& chunk);

}  // namespace zorv
