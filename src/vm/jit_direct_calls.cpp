// Plain calls out of compiled code: the words go straight into the
// callee's parameter slots of a frame the VM's own call builds, and a
// callee with compiled code of its own runs it on that frame and on the
// caller's context, its word coming back with no dispatch loop and no
// nested run. Anything else (a side exit, a raise) goes on as the nested
// run of the VM's own call would.
#include <array>

#include "benchmarks/runtime_measurements.hpp"
#include "jit/word_arguments.hpp"
#include "vm/frame_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_frameless.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"

namespace zorv {

bool jit_runs_on_caller(Vm& vm, const BytecodeChunk& callee) {
    auto found = vm.chunk_runtimes.find(&callee);
    return found != vm.chunk_runtimes.end() && found->second->jit_call_tier == JitCallTier::Compiled &&
           jit_unit_handing_back(*found->second);
}

namespace {

// What a callee's entry changes of the caller's context it runs on.
struct LentContext {
    NamedList* local_vars;
    const JitNameTable* var_names;
    Value* local_slots;
    size_t local_slot_count;
    int64_t loop_trips;
    bool kinds_learned;
    bool missed_in_place;
};

// The caller's context made the callee's, as jit_context_for would make
// it for the frame just entered; building a context costs more than this.
[[gnu::always_inline]] inline LentContext lend_context(Vm& vm, JitContext& ctx, const JitNameTable* names) {
    LentContext kept{ctx.local_vars, ctx.var_names,     ctx.local_slots,    ctx.local_slot_count,
                     ctx.loop_trips, ctx.kinds_learned, ctx.missed_in_place};
    ctx.local_vars = &vm.frames.back().named_values;
    ctx.var_names = names;
    ctx.local_slots = vm.locals;
    ctx.local_slot_count = vm.locals_count;
    ctx.loop_trips = 0;
    ctx.kinds_learned = false;
    ctx.missed_in_place = false;
    return kept;
}

[[gnu::always_inline]] inline void take_back(JitContext& ctx, const LentContext& kept) {
    ctx.local_vars = kept.local_vars;
    ctx.var_names = kept.var_names;
    ctx.local_slots = kept.local_slots;
    ctx.local_slot_count = kept.local_slot_count;
    ctx.loop_trips = kept.loop_trips;
    ctx.kinds_learned = kept.kinds_learned;
    ctx.missed_in_place = kept.missed_in_place;
}

}  // namespace

namespace {

// The words into the callee's parameter slots; Ints alone (no mask bit
// set) are the common case, made with no test per argument.
[[gnu::always_inline]] inline void place_arguments(Value* slots, uint8_t* init, const size_t* params, size_t argc,
                                                   const int64_t* words, int64_t masks) {
    if (masks == 0) {
        for (size_t i = 0; i < argc; ++i) {
            new (&slots[params[i]]) Value(Value::from_int(words[i]));
            init[params[i]] = 1;
        }
        return;
    }
    for (size_t i = 0; i < argc; ++i) {
        new (&slots[params[i]]) Value(jit_call_argument(static_cast<int64_t>(i), words, masks));
        init[params[i]] = 1;
    }
}

}  // namespace

std::optional<VmResult> Vm::call_words_plainly(JitContext& ctx, const Value& callee, ChunkRuntime* runtime,
                                               size_t argc, const int64_t* words, int64_t masks) {
    // A frame pushed above frameless calls comes after theirs.
    if (jit_frameless_pending) [[unlikely]] jit_build_frameless_frames();
    NestedMark mark = nested_mark();
    CallFrame& frame = open_plain_frame(*this, callee, runtime, stack.size(), false);
    place_arguments(local_slots.values() + frame.locals_base, local_slots.flags() + frame.locals_base,
                    runtime->param_slots.data(), argc, words, masks);
    close_plain_frame(*this, frame, runtime);
    JitFunctionUnit* unit = jit_unit_handing_back(*runtime);
    if (!unit) [[unlikely]] {
        // Compiled callers count their calls of a callee with no unit yet.
        if (!runtime->jit_unit) jit_count_call(*this, *runtime);
        if (jit_left_for_good(*runtime)) ++ctx.bytecode_calls;
        return run_nested(mark);
    }
    NestedBases outer = open_nested(mark);
    LentContext kept = lend_context(*this, ctx, &unit->names);
    ++unit->runs;
    int64_t status = jit_run_entry(*this, unit->compiled.code, ctx);
    // A slot's Value returned lies in the frame: held as the return before
    // the frame goes, as the VM's Return would take it.
    bool place = ctx.has_return && ctx.return_kind == kWordPlace;
    if (place && status == kJitDone && !in_generator) {
        jit_state().returned = std::move(*reinterpret_cast<Value*>(ctx.return_int));
        ctx.return_kind = kWordValue;
        place = false;
    }
    if (status != kJitDone || (in_generator && frames.size() == 1) || place) [[unlikely]] {
        bool learned = ctx.kinds_learned;
        bool missed = ctx.missed_in_place;
        take_back(ctx, kept);
        return jit_call_exited(mark, outer, *unit, ctx, status, learned, missed);
    }
    take_back(ctx, kept);
    add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
    pop_frame();
    restore_bases(outer);
    jit_refresh_running_slots();
    return std::nullopt;
}

void Vm::jit_build_frameless_frames() {
    // The calls not built yet, innermost first, are built outermost first.
    std::array<JitFramelessCall*, kMaxFrames> pending;
    size_t count = 0;
    for (JitFramelessCall* call = jit_frameless_top; call && !call->built && count < pending.size(); call = call->outer)
        pending[count++] = call;
    while (count > 0) {
        JitFramelessCall& call = *pending[--count];
        call.frames_below = frames.size();
        frames.emplace_back(call.base, call.count, call.caller, call.runtime, call.return_ip, call.stack_base);
        // enter_frame's depth; the chunk and the slots are the innermost
        // call's already.
        call_depth += 1;
        call.built = true;
    }
    jit_frameless_pending = 0;
}

std::optional<VmResult> Vm::call_frameless(JitContext& ctx, JitFunctionUnit& unit, size_t argc, const int64_t* words,
                                           int64_t masks) {
    ChunkRuntime* runtime = unit.runtime;
    // The callee's slots where its frame would have them, made current.
    size_t base = local_slots.size(), count = runtime->local_count;
    JitFramelessCall call{base, count, runtime, chunk, ip, stack.size(), handlers.size(), 0, false, jit_frameless_top};
    jit_frameless_top = &call;
    ++jit_frameless_pending;
    local_slots.grow(count);
    place_arguments(local_slots.values() + base, local_slots.flags() + base, runtime->param_slots.data(), argc,
                    words, masks);
    locals = local_slots.values() + base;
    locals_init = local_slots.flags() + base;
    locals_count = count;
    install_chunk(runtime);
    LentContext kept = lend_context(*this, ctx, &unit.names);
    ++unit.runs;
    int64_t status = jit_run_entry(*this, unit.compiled.code, ctx);
    bool place = ctx.has_return && ctx.return_kind == kWordPlace;
    bool learned = ctx.kinds_learned;
    bool missed = ctx.missed_in_place;
    take_back(ctx, kept);
    if (status != kJitDone || place) [[unlikely]] {
        // Left to the VM: the frames the calls would have pushed, its own
        // with its slots as the code left them, and the VM goes on in it.
        jit_build_frameless_frames();
        jit_frameless_top = call.outer;
        NestedMark mark{call.frames_below, call.stack_base, call.handlers, call.return_ip, call.caller};
        NestedBases outer = open_nested(mark);
        return jit_call_exited(mark, outer, unit, ctx, status, learned, missed);
    }
    add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
    jit_frameless_top = call.outer;
    if (call.built) [[unlikely]] {
        // A call it made left to the VM and built its frame: the return
        // pops it as the VM's would.
        pop_frame();
    } else {
        --jit_frameless_pending;
        local_slots.shrink(base);
        install_chunk(call.caller);
        if (JitFramelessCall* outer = call.outer; outer && !outer->built) {
            // Back in a frameless caller: its slots are current again.
            locals = local_slots.values() + outer->base;
            locals_init = local_slots.flags() + outer->base;
            locals_count = outer->count;
        } else {
            refresh_locals();
        }
    }
    jit_refresh_running_slots();
    return std::nullopt;
}

VmResult Vm::jit_call_exited(const NestedMark& mark, const NestedBases& outer, JitFunctionUnit& unit,
                             JitContext& ctx, int64_t status, bool learned, bool missed) {
    static const Instruction kReturnAt(Opcode::Return);
    Flow flow = Flow::Next;
    if (status == kJitDone) {
        // A generator's only frame returns through the VM's Return.
        if (!std::exchange(ctx.has_return, false)) {
            flow = op_return_none(*this, kReturnAt);
        } else {
            stack.push_back(jit_returned_value(ctx));
            flow = op_return(*this, kReturnAt);
        }
    } else {
        // The callee's exit, settled as its own context's would be; the
        // caller's code then goes on with none pending.
        bool callers = std::exchange(ctx.kinds_learned, learned);
        bool callers_missed = std::exchange(ctx.missed_in_place, missed);
        ctx.has_return = false;
        flow = jit_settle_unit(*this, unit, ctx, status);
        ctx.kinds_learned = callers;
        ctx.missed_in_place = callers_missed;
        ctx.exit_code = 0;
        ctx.exit_message.clear();
        ctx.pending_error = Value::null();
    }
    if (flow == Flow::Next) flow = run_loop();
    return close_nested(mark, outer, flow);
}

}  // namespace zorv
