#pragma once
// Loops whose trips a function's first call already bounds: counted up by
// a constant step from a start that is no negative number to a bound the
// call's arguments or the constants fix. A function whose every loop is
// such, with little code inside, runs in the VM for less than its
// compilation costs, and waits for the threshold of its later calls.
#include "bytecode/chunk.hpp"
#include "jit/context.hpp"

namespace zorv {

// Whether each loop of `chunk` is counted to a bound `samples` (the
// parameters' arguments) or a constant fixes, and all of them together run
// fewer instructions than a compilation would cost.
bool jit_loops_run_short(const BytecodeChunk& chunk, const JitSlotSamples& samples);

}  // namespace zorv
