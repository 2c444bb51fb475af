#pragma once
// `for v in range(n)` and, into frame slots, `for v in range(a, b)`: the
// loop walks an Int bound instead of the array range would build. The
// iterable slot holds the bound and the position counts from the start;
// ForNext pushes the position itself while it lies below the bound. Taken
// only while both names still mean their builtins, the bounds are Ints and
// range would not refuse the count; otherwise the calls run as written.
#include <cstdint>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

class Vm;

// Marks the loop heads of `chunk`'s fused code that may take the walk
// (vm_kind::ForRangeCall in place of the range call's GlobalCall).
void mark_range_loops(const BytecodeChunk& chunk, std::vector<Instruction>& code);

// Marks the position steps of counted loops' back edges
// (vm_kind::ForRangeStep in place of their LocalConstArithStore).
void mark_range_steps(const BytecodeChunk& chunk, std::vector<Instruction>& code);

// At a marked head: the loop's start and bound, read from the arguments on
// the stack, or false for the calls to run.
bool range_loop_bounds(Vm& vm, const Instruction* head, int64_t* start, int64_t* end);

}  // namespace zorv
