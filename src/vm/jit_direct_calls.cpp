// Plain calls out of compiled code: the words go straight into the
// callee's parameter slots of a frame the VM's own call builds, and a
// callee with compiled code of its own runs it on that frame, its word
// coming back with no dispatch loop. Anything else (a side exit, a raise)
// goes on as the nested run of the VM's own call would.
#include "jit/word_arguments.hpp"
#include "vm/frame_ops.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"

namespace zorv {

namespace {

// The unit to run on the frame: compiled code without a direct entry
// (whose own checks the tier's pushed-frame path keeps).
JitFunctionUnit* unit_handing_back(const ChunkRuntime& runtime) {
    JitFunctionUnit* unit = runtime.jit_unit;
    return unit && unit->compiled.code && !unit->compiled.has_direct_entry ? unit : nullptr;
}

}  // namespace

std::optional<VmResult> Vm::call_words_plainly(JitContext& ctx, const Value& callee, ChunkRuntime* runtime,
                                               size_t argc, const int64_t* words, int64_t masks) {
    NestedMark mark = nested_mark();
    CallFrame& frame = open_plain_frame(*this, callee, runtime, stack.size(), false);
    Value* slots = local_slots.values() + frame.locals_base;
    uint8_t* init = local_slots.flags() + frame.locals_base;
    for (size_t i = 0; i < argc; ++i) {
        size_t slot = runtime->param_slots[i];
        new (&slots[slot]) Value(jit_call_argument(static_cast<int64_t>(i), words, masks));
        init[slot] = 1;
    }
    close_plain_frame(*this, frame, runtime);
    if (JitFunctionUnit* unit = unit_handing_back(*runtime)) return jit_call_handing_back(mark, *unit, ctx);
    // Compiled callers count their calls of a callee with no unit yet.
    if (!runtime->jit_unit) jit_count_call(*this, *runtime);
    return run_nested(mark);
}

}  // namespace zorv
