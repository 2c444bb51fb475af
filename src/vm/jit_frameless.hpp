#pragma once
// Which compiled calls run with no frame of their own (see
// jit/frameless_callees.hpp), decided inline where compiled code calls,
// so a framed call pays no extra call for the test.
#include "jit/frameless_callees.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

namespace zorv {

// The unit a compiled caller runs on the callee's frame (or with none):
// compiled code without a direct entry (whose own checks the tier's
// pushed-frame path keeps).
[[gnu::always_inline]] inline JitFunctionUnit* jit_unit_handing_back(const ChunkRuntime& runtime) {
    JitFunctionUnit* unit = runtime.jit_unit;
    return unit && unit->compiled.code && !unit->compiled.has_direct_entry ? unit : nullptr;
}

// Whether this call of the unit may run it with no frame of its own: the
// body allows it, the callee holds no cells and names no self, and the
// frame below binds no names and holds no cells, so every name the
// callee's code resolves means what it would with its own frame pushed.
[[gnu::always_inline]] inline bool jit_frameless_call_applies(const Vm& vm, JitFunctionUnit& unit,
                                                              const Value& callee) {
    if (unit.frameless < 0) unit.frameless = jit_frameless_body(*unit.chunk) ? 1 : 0;
    if (!unit.frameless || vm.frames.empty() || vm.in_generator || vm.debug_vm || unit.runtime->self_name) return false;
    const CallFrame& caller = vm.frames.back();
    const CaptureMap* cells = caller.capture_cells();
    return caller.named_values.empty() && (!cells || cells->empty()) &&
           callee.payload<BytecodeFunction>().captures.empty();
}

}  // namespace zorv
