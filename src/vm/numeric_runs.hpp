#pragma once
// Arithmetic of numbers as one step: a run of loads of slots, constants
// and globals, to_float or to_int of such a load, and + - * / % between
// them, its result pushed or stored into a slot (`s = (s * A + C) % M`,
// `lim * to_float(s) / m`). The run reads its globals where their
// bindings lie, proved once per globals epoch; anything but numbers, an
// overflow or a zero divisor sends it back to its instructions for good,
// so every error and every other case stays with the handlers.
#include <cstddef>

#include "vm/vm.hpp"

namespace zorv {

// Marks the runs in a companion's loop code, at places the earlier passes
// left plain (not under the JIT or tracing, which read the code as
// written).
void mark_numeric_runs(const BytecodeChunk& chunk, ChunkRuntime& runtime);

// A run its fast step left (NumericRun::step answered 0): its names proved
// again, and any numbers in any shape; how many instructions it took, or 0
// when they must run as written (values it does not take send it back to
// them for good).
size_t numeric_run_again(Vm& vm, NumericRun& run, const Instruction& at, Value* top);

}  // namespace zorv
