#pragma once
// What the JIT tiers' files share: contexts over the VM's state, the run
// of an entry, and the VM's answer to an entry's status.
#include <cstdint>

#include "jit/context.hpp"
#include "jit/entries.hpp"
#include "vm/jit_gate.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Every name operand and parameter of a chunk, by hash.
JitNameTable jit_names_of(const BytecodeChunk& chunk);
// A context over the VM's stack, globals and current frame (when any).
JitContext jit_context_for(Vm& vm, const JitNameTable* names);
// After a function unit's entry that did not return: the unit learns
// from the exit, and the VM goes on from it.
Flow jit_settle_unit(Vm& vm, JitFunctionUnit& unit, JitContext& ctx, int64_t status);
// The value a compiled return left in the context (has_return set); a
// kWordValue return is moved out of the JIT state.
Value jit_returned_value(const JitContext& ctx);
// kJitResume and kJitRaise go on at the exit's instruction; any other
// status is an internal failure that no handler may catch.
Flow jit_settle(Vm& vm, JitContext& ctx, int64_t status);
bool jit_chunk_holds_int_map_run(const BytecodeChunk& chunk);
// The bytecode function without captures a global name holds now.
JitCalleeLookup jit_callee_lookup(Vm& vm);
// Whether a compiled caller's plain call of the chunk's function runs its
// compiled code on the caller's context now.
bool jit_runs_on_caller(Vm& vm, const BytecodeChunk& callee);

// The kinds a unit's loads of globals meet first, guessed from the
// globals' values now (and a global array's first element for `g[k]`):
// sites met before keep what they learned. `chunk` is the running one.
void seed_name_kinds(Vm& vm, JitCompiler& compiler, const BytecodeChunk& chunk, size_t start, size_t end);
// What the running frame's slots hold, for the loop tier's payoff test.
JitSlotCalleeLookup jit_slot_callee_lookup(Vm& vm);

// The function tier of a Call whose callee is on top of its arguments
// (one the VM's own fast entry refused).
Flow op_call_jit(Vm& vm, const Instruction& ins);
// The function tier of a call the VM just entered: the current chunk is
// the callee's, its frame pushed, and the tier still watches its calls.
Flow op_call_jit_pushed(Vm& vm, const Instruction& ins);
// The count of a call out of compiled code, its frame pushed, of a callee
// with no unit: at a threshold the callee may be compiled.
void jit_count_call(Vm& vm, ChunkRuntime& runtime);
// Whether the function runs as bytecode for good: left to the VM and past
// the calls after which compiled callers would have had it compiled.
bool jit_left_for_good(const ChunkRuntime& runtime);
// Whether compiled callers run the function's compiled code: a
// straight-line function left to the VM, kept for them or still counting
// their calls toward its compilation.
bool jit_compiles_for_callers(Vm& vm, const BytecodeChunk& callee);

}  // namespace zorv
