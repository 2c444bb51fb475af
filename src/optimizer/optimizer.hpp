#pragma once
// The bytecode optimizer: constant folding, removal of unreachable code and
// three peephole rewrites, then the same for every nested function.
#include <cstddef>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

// Rewrites the chunk in place; changes nothing a program can observe.
void optimize_chunk(BytecodeChunk& chunk);

// One mark per instruction plus one for the end position.
std::vector<bool> find_jump_targets(const BytecodeChunk& chunk);
// Marks every instruction reachable from `start`.
void mark_reachable(const BytecodeChunk& chunk, std::vector<bool>& marks, size_t start);
// Installs a pass's new instructions, renumbering jump targets, handlers
// and the source map through the old-to-new index map.
void apply_index_map(BytecodeChunk& chunk, std::vector<Instruction> code, const std::vector<size_t>& map);

// Whether a kind's first operand is an instruction index.
bool has_jump_target(Opcode op);

}  // namespace zorv
