#pragma once
// Loops whose trips a function's first call already bounds: counted up by
// a constant step from a start that is no negative number to a bound the
// call's arguments or the constants fix. A function whose every loop is
// such, with little code inside, runs in the VM for less than its
// compilation costs, and waits for the threshold of its later calls.
#include <cstdint>
#include <functional>
#include <optional>

#include "bytecode/chunk.hpp"
#include "jit/context.hpp"

namespace zorv {

// Whether each loop of `chunk` is counted to a bound `samples` (the
// parameters' arguments) or a constant fixes, and all of them together run
// fewer instructions than a compilation would cost.
bool jit_loops_run_short(const BytecodeChunk& chunk, const JitSlotSamples& samples);

// The Int a load reads now (a local's, a name's), when it reads one.
using JitCurrentInt = std::function<std::optional<int64_t>(const Instruction&)>;

// The trips left of the loop headed at `head`, its last jump back at
// `last`, when it holds no other loop, counts up by a constant step (a
// local or a name, with one store of `i = i + k` inside) to a bound it
// does not store, or walks an array it does not change (`for v in
// items`, whose length `length` reads), and has so few trips left by what
// `current` reads that the VM runs them for less than compiling the
// chunk's code would cost: for a loop whose later trips never come round
// again. One that `runs_once` (the top level's) is left at its last test
// whatever loops it holds, and, when it calls out nowhere, weighed against
// the least a compilation of its own region costs too.
std::optional<uint64_t> jit_loop_ends_soon(const BytecodeChunk& chunk, size_t head, size_t last,
                                           const JitCurrentInt& current, const JitCurrentInt& length = {},
                                           bool runs_once = false);

}  // namespace zorv
