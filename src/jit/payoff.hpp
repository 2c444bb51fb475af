#pragma once
// Whether compiled code can be expected to beat the VM on a stretch of
// bytecode. A call made from compiled code goes through the generic call
// path, which costs far more than the VM's own call paths, while an
// instruction the code runs itself saves a few nanoseconds: a stretch that
// calls out more often than it computes runs faster as bytecode.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "bytecode/chunk.hpp"
#include "jit/context.hpp"
#include "jit/leaf_calls.hpp"

namespace zorv {

// The value a global name holds now, when it has one.
using JitGlobalValueLookup = std::function<std::optional<Value>(const std::string& name)>;

// Whether the calls among instructions [start, end] of `chunk` outweigh
// what the code around them would save; calls of leaves the lookup finds
// cost little and are not counted, and calls of callees that run compiled
// throughout (and of the chunk itself, when `self_compiled`: its function
// is what is compiled) count less, and those of callees run with no frame
// of their own (frameless_callees.hpp) less still. A method call on a slot `receivers`
// holds a struct in is judged by the method the struct's type names, and
// one on an element of a global array `globals` finds by the array's
// first element; `slots` finds the callees of calls that load theirs from
// a frame slot.
bool jit_calls_dominate(const BytecodeChunk& chunk, size_t start, size_t end, const JitCalleeLookup& lookup = {},
                        bool self_compiled = false, const JitSlotSamples* receivers = nullptr,
                        const JitSlotCalleeLookup& slots = {}, const JitGlobalValueLookup& globals = {});
// The function the name loaded just before the Call at `call` stands for
// now, when the lookup finds one.
ChunkRef jit_named_callee(const BytecodeChunk& chunk, size_t call, const JitCalleeLookup& lookup);
// Whether instructions [start, end] hold one the translation always leaves
// to the VM on a path that goes round again: code around such a loop
// would exit every time round.
bool jit_leaves_to_vm(const BytecodeChunk& chunk, size_t start, size_t end);
// Whether one of them lies on every trip round its innermost loop inside
// [start, end]: one on a branch some trips skip leaves only on those.
bool jit_leaves_every_trip(const BytecodeChunk& chunk, size_t start, size_t end);
// The first such instruction.
std::optional<size_t> jit_first_left_to_vm(const BytecodeChunk& chunk, size_t start, size_t end);
// Whether no path from instruction `at` inside [start, end] comes back to
// it round a loop: it ends the run (a return, a throw, a yield, a jump
// out), so leaving to the VM there costs one exit.
bool jit_exit_only(const BytecodeChunk& chunk, size_t at, size_t start, size_t end);
// A generator's loop that yields: the instructions an entry at its header
// `start` may run before it meets a yield on any path (an entry's work, as
// the region is left at every yield), or nothing when [start, end] holds
// no yield.
std::optional<size_t> jit_work_before_yield(const BytecodeChunk& chunk, size_t start, size_t end);
// Whether every path from instruction `at` ends in a throw: the
// instruction runs only when the run fails, so leaving it to the VM
// refuses no unit.
bool jit_raises_only(const BytecodeChunk& chunk, size_t at);
// Whether the store at `pc` puts back the array a compiled `g[i] = v`
// wrote in place: the code never runs it by name.
bool jit_stores_element_back(const BytecodeChunk& chunk, size_t pc);

}  // namespace zorv
