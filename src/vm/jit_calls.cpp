// The function tier: a bytecode function compiled at its 100th call (its
// first when it holds a loop) runs as compiled code on a real frame, so a
// side exit goes on in that frame as bytecode; a pure self-recursive one
// runs through its direct-argument entry without frames, and any check it
// fails makes the call an ordinary bytecode call.
#include <bit>
#include <cstdio>
#include <string>
#include <utility>

#include "benchmarks/runtime_measurements.hpp"
#include "jit/blocks.hpp"
#include "jit/entries.hpp"
#include "jit/payoff.hpp"
#include "jit/short_loops.hpp"
#include "jit/trace.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_frameless.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"

namespace zorv {

namespace {

constexpr uint64_t kMaxFrames = 256;
// A unit whose entries mostly leave before any loop ran (at its first
// header at the latest) is dropped after this many such entries.
constexpr uint64_t kEarlyExitLimit = 64;
// Compilations of one function after its sites learned kinds.
constexpr uint32_t kMaxRecompiles = 2;
// The call count at which a straight-line function left to the VM is
// compiled for its compiled callers (see jit_count_call).
constexpr uint32_t kCompiledCallerThreshold = 200;

const char* unit_label(const BytecodeChunk& chunk) { return chunk.name ? chunk.name->c_str() : "<anonymous>"; }

bool has_op(const BytecodeChunk& chunk, Opcode op) {
    for (const Instruction& ins : chunk.instructions) {
        if (ins.op == op) return true;
    }
    return false;
}

// Only functions the VM enters without generators or tasks. One that
// makes closures is left to the VM at each MakeClosure, whose captures
// copy the frame's values as they are when it runs; a closure's compiled
// code reads its captures through the frame's cells.
bool tier_applies(const BytecodeChunk& chunk) {
    return !chunk.is_generator && !chunk.is_async && !chunk.lexical_self;
}

// Index of the first loop header: an exit before it ran only straight-line
// code, which bytecode does about as fast once entry and exit are paid.
size_t first_loop_start(const BytecodeChunk& chunk) { return first_loop_header(chunk, chunk.instructions.size()); }

bool straight_line(const BytecodeChunk& chunk) { return first_loop_start(chunk) == chunk.instructions.size(); }

// The index of the last JumpBack, or `loop_start` when there is none.
size_t last_loop_jump(const BytecodeChunk& chunk, size_t loop_start) {
    size_t last_jump = loop_start;
    for (size_t i = 0; i < chunk.instructions.size(); ++i)
        if (chunk.instructions[i].op == Opcode::JumpBack) last_jump = i;
    return last_jump;
}

// What the globals hold now, for the payoff test's method calls on a
// global array's elements.
JitGlobalValueLookup global_value_lookup(Vm& vm) {
    return [&vm](const std::string& name) { return vm.lookup_global(name); };
}

// Compiled code gains on loops and on the direct-argument entry; entering
// it for straight-line code, for loops that mostly call out, or for loops
// that leave to the VM every time round, costs more than the VM's own
// call. First the loop's part of that test.
bool loop_pays_off(Vm& vm, const BytecodeChunk& chunk, size_t loop_start) {
    size_t last_jump = last_loop_jump(chunk, loop_start);
    return loop_start < chunk.instructions.size() &&
           !jit_calls_dominate(chunk, loop_start, last_jump, jit_callee_lookup(vm), true, nullptr, {},
                               global_value_lookup(vm)) &&
           !jit_leaves_every_trip(chunk, loop_start, last_jump);
}

// Whether a straight-line function calls itself by its own name at two
// places at least: its calls then make a tree, whose inner calls (its
// compiled code's own) outnumber the root the VM calls. One that calls
// itself once may go no deeper than a step or two (a `find` of a union).
bool calls_itself_as_tree(Vm& vm, const BytecodeChunk& chunk) {
    JitCalleeLookup lookup = jit_callee_lookup(vm);
    size_t self_calls = 0;
    for (size_t i = 0; i < chunk.instructions.size(); ++i)
        if (chunk.instructions[i].op == Opcode::Call && jit_named_callee(chunk, i, lookup).get() == &chunk)
            ++self_calls;
    return self_calls >= 2;
}

// Whether the body calls by name a function the compiler never takes:
// from compiled code each such call is a nested run, dearer than the
// VM's own call.
bool calls_never_compiled(Vm& vm, const BytecodeChunk& chunk) {
    JitCalleeLookup lookup = jit_callee_lookup(vm);
    for (size_t i = 0; i < chunk.instructions.size(); ++i) {
        if (chunk.instructions[i].op != Opcode::Call) continue;
        ChunkRef callee = jit_named_callee(chunk, i, lookup);
        if (callee && callee.get() != &chunk && jit_function_never_compiles(*callee)) return true;
    }
    return false;
}

// A straight-line function calling itself as a tree pays off as its own
// compiled caller, unless it also calls one that never compiles: such a
// body is mostly calls, each then dearer than the VM's.
bool tree_pays_off(Vm& vm, const BytecodeChunk& chunk) {
    return straight_line(chunk) && calls_itself_as_tree(vm, chunk) && !calls_never_compiled(vm, chunk);
}

bool pays_off(Vm& vm, const JitFunctionUnit& unit) {
    return unit.compiled.has_direct_entry || loop_pays_off(vm, *unit.chunk, unit.loop_start) ||
           tree_pays_off(vm, *unit.chunk);
}

// Before compiling: whether the unit could pay off at all, so that one
// that cannot costs no compilation.
// A straight-line function pays off only for compiled callers (see
// compile_at_threshold), so only a compiled caller's call compiles it,
// unless it calls itself as a tree, which makes it a compiled caller of
// its own.
bool may_pay_off(Vm& vm, const BytecodeChunk& chunk, const std::string& name, bool compiled_caller) {
    bool straight = straight_line(chunk);
    if (jit_direct_entry_possible(chunk, name) || jit_direct_values_possible(chunk, name) ||
        (straight && (compiled_caller || tree_pays_off(vm, chunk))))
        return true;
    return loop_pays_off(vm, chunk, first_loop_start(chunk));
}

std::string padded_index(size_t i) {
    std::string text = std::to_string(i);
    if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    return text;
}

void trace_listing(const BytecodeChunk& chunk, const std::string& name) {
    jit_trace("JIT: Bytecode for '" + name + "':\n");
    for (size_t i = 0; i < chunk.instructions.size(); ++i) {
        jit_trace("  " + padded_index(i) + ": " + instruction_debug(chunk, chunk.instructions[i]) + "\n");
    }
    jit_trace("JIT: Constants for '" + name + "':\n");
    for (size_t i = 0; i < chunk.constants.size(); ++i) {
        jit_trace("  " + padded_index(i) + ": " + constant_debug(chunk.constants[i], false) + "\n");
    }
}

uint64_t vm_depth(const Vm& vm) { return std::max<uint64_t>(vm.frames.size(), vm.call_depth); }

// The direct entry's self-calls go to itself: valid only while the name
// its body calls still stands for this very function.
bool self_name_resolves(Vm& vm, const BytecodeChunk& chunk) {
    if (!chunk.name) return false;
    std::optional<Value> bound = vm.lookup_global(*chunk.name);
    return bound && bound->is(ValueTag::BytecodeFunction) && bound->payload<BytecodeFunction>().chunk.get() == &chunk;
}

// Whether each builtin a direct entry over Values reads still means it.
bool direct_names_resolve(Vm& vm, const JitCompiledFunction& compiled) {
    for (const std::string& name : compiled.direct_names) {
        std::optional<Value> bound = vm.lookup_global(name);
        if (bound && !(bound->is(ValueTag::NativeFunction) && bound->text() == name)) return false;
    }
    return true;
}

// The direct-argument entry for one argument (an Int, or an array's
// address): its result, or nothing when a check failed (the call then
// runs as bytecode). `depth` counts the frames below the call.
std::optional<Value> run_direct(Vm& vm, JitFunctionUnit& unit, const Value& arg, uint64_t depth) {
    const BytecodeChunk& chunk = *unit.chunk;
    const JitCompiledFunction& compiled = unit.compiled;
    if (depth >= kMaxFrames || !self_name_resolves(vm, chunk) || !direct_names_resolve(vm, compiled))
        return std::nullopt;
    // An array is held here for the calls: their results may move the VM stack it lies on.
    Value held = compiled.direct_place_arg ? arg : Value::null();
    int64_t word = compiled.direct_place_arg ? reinterpret_cast<int64_t>(&held) : arg.as_int();
    JitContext ctx;
    ctx.value_stack = &vm.stack;
    ctx.globals = vm.globals.get();
    ctx.objects = &vm.jit_state().objects;
    ctx.vm = &vm;
    ctx.args[0] = word;
    ctx.arg_count = 1;
    ctx.depth_budget = static_cast<int64_t>(kMaxFrames - 1 - depth);
    size_t stack_at = vm.stack.size();
    ++unit.direct_runs;
    int64_t result = jit_call_gate(reinterpret_cast<const void*>(compiled.direct_code), &ctx, word);
    if (ctx.exit_code != 0) {
        vm.shrink_stack(stack_at);
        if (++unit.direct_failures >= kEarlyExitLimit && unit.direct_failures * 2 >= unit.direct_runs)
            unit.compiled.direct_code = nullptr;
        return std::nullopt;
    }
    Value out = compiled.direct_values ? std::move(vm.stack.back()) : Value::from_int(result);
    vm.shrink_stack(stack_at);
    return out;
}

bool direct_applies(const JitFunctionUnit& unit, size_t argc, const Value* arg) {
    const JitCompiledFunction& compiled = unit.compiled;
    return compiled.has_direct_entry && compiled.direct_code && argc == 1 &&
           arg->is(compiled.direct_place_arg ? ValueTag::Array : ValueTag::Int);
}

// Whether the direct entry's trace tells its argument and result: Ints both.
bool direct_traced(const JitFunctionUnit& unit) {
    return !unit.compiled.direct_place_arg && !unit.compiled.direct_values && jit_switch_set("DEBUG_JIT");
}

// Calls of the chunk run as plain bytecode from now on.
void leave_to_vm(ChunkRuntime& runtime) {
    runtime.jit_call_tier = JitCallTier::Vm;
    runtime.jit_unit = nullptr;
}

// A unit whose sites met other kinds is compiled again at the next call
// (the last threshold's compilation), a few times at most; one kept for
// compiled callers, at their next call of it.
void recompile_later(Vm& vm, JitFunctionUnit& unit) {
    uint32_t& made = vm.jit_state().function_recompiles[unit.chunk.get()];
    ChunkRuntime& runtime = *unit.runtime;
    if (made >= kMaxRecompiles) return;
    if (runtime.jit_call_tier == JitCallTier::Vm && runtime.jit_unit == &unit) {
        ++made;
        runtime.jit_unit = nullptr;
        runtime.jit_calls = kCompiledCallerThreshold - 1;
        return;
    }
    if (runtime.jit_call_tier != JitCallTier::Compiled) return;
    ++made;
    runtime.jit_call_tier = JitCallTier::Counting;
    runtime.jit_unit = nullptr;
    runtime.jit_calls = 99;
}

// Runs the compiled body on the frame just pushed for it. Next: the loop
// goes on (in that frame after a side exit, or in the caller after the
// return was pushed); Done or Fail as a Return or a throw would end.
// `hand_back`: the frame is a nested run's own, whose result the return
// becomes as the Return's end of a nested run makes it.
Flow run_on_frame(Vm& vm, JitFunctionUnit& unit, const Instruction& ins, bool hand_back = false) {
    JitContext ctx = jit_context_for(vm, &unit.names);
    ++unit.runs;
    int64_t status = jit_run_entry(vm, unit.compiled.code, ctx);
    if (status == kJitDone) {
        if (hand_back && !(vm.in_generator && vm.frames.size() == 1)) {
            add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
            // Read before the pop: a slot's Value lies in the frame.
            Value result = ctx.has_return ? jit_returned_value(ctx) : Value::null();
            vm.pop_frame();
            vm.run_result = std::move(result);
            return Flow::Done;
        }
        if (!ctx.has_return) return op_return_none(vm, ins);
        vm.stack.push_back(jit_returned_value(ctx));
        return op_return(vm, ins);
    }
    return jit_settle_unit(vm, unit, ctx, status);
}

}  // namespace

Flow jit_settle_unit(Vm& vm, JitFunctionUnit& unit, JitContext& ctx, int64_t status) {
    ++unit.entries;
    if (ctx.kinds_learned) {
        recompile_later(vm, unit);
    } else if (ctx.missed_in_place && !unit.calls_on_miss) {
        // A read the helper would have made: that miss comes back each call.
        vm.jit_state().functions_calling_on_miss.insert(unit.chunk.get());
        recompile_later(vm, unit);
    } else if (status == kJitResume && static_cast<size_t>(ctx.exit_pc) <= unit.loop_start) {
        if (++unit.early_exits >= kEarlyExitLimit && unit.early_exits * 2 >= unit.entries) leave_to_vm(*unit.runtime);
    } else if (status == kJitResume && unit.loops_leave && static_cast<size_t>(ctx.exit_pc) <= unit.last_jump) {
        // Leaving in the loops on most runs: the VM runs the rest of each.
        if (++unit.loop_exits >= kEarlyExitLimit && unit.loop_exits * 2 >= unit.runs) leave_to_vm(*unit.runtime);
    }
    return jit_settle(vm, ctx, status);
}

namespace {

std::vector<Value> pop_call_arguments(Vm& vm, size_t count) {
    std::vector<Value> args;
    args.reserve(count);
    size_t from = vm.stack.size() - count;
    for (size_t i = from; i < vm.stack.size(); ++i) args.push_back(std::move(vm.stack[i]));
    vm.shrink_stack(from);
    return args;
}

// Pushes the callee's frame as an ordinary call does, then runs the unit.
Flow enter_compiled(Vm& vm, JitFunctionUnit& unit, const Instruction& ins) {
    size_t argc = ins.a;
    size_t frames_before = vm.frames.size();
    if (!enter_bytecode_call(vm, argc)) {
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        Value callee = std::move(vm.stack.back());
        vm.stack.pop_back();
        std::vector<Value> args = pop_call_arguments(vm, argc);
        auto bound = vm.bind_call_arguments(callee, args);
        if (!bound) return vm.end_with(std::move(bound).error());
        if (auto error = vm.call_bytecode_function(std::move(callee), std::move(args), std::move(*bound))) {
            return vm.end_with(std::move(*error));
        }
    }
    if (vm.frames.size() != frames_before + 1) return Flow::Next;
    return run_on_frame(vm, unit, ins);
}

Flow call_unit(Vm& vm, JitFunctionUnit& unit, const Instruction& ins) {
    size_t argc = ins.a;
    const Value* arg = argc == 1 ? &vm.stack[vm.stack.size() - 2] : nullptr;
    if (direct_applies(unit, argc, arg)) {
        std::optional<Value> result = run_direct(vm, unit, *arg, vm_depth(vm));
        if (!result) return op_call(vm, ins);
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        if (direct_traced(unit)) {
            jit_trace("JIT: Interpreter direct-arg call to '" + std::string(unit_label(*unit.chunk)) + "' with arg " +
                      std::to_string(arg->as_int()) + " returned " + std::to_string(result->as_int()) + "\n");
        }
        vm.shrink_stack(vm.stack.size() - 2);
        vm.stack.push_back(std::move(*result));
        return Flow::Next;
    }
    if (!unit.compiled.code) return op_call(vm, ins);
    return enter_compiled(vm, unit, ins);
}

// Counts a call of a function not compiled yet: whether it is one of the
// thresholds (its first call and its 100th). Inline, since most calls only
// count.
inline bool count_call(ChunkRuntime& runtime) {
    uint32_t calls = ++runtime.jit_calls;
    return calls == 1 || calls == 100;
}

// The parameter slots' arguments at this call: the pushed frame's slots
// when it is the callee's, else the arguments below the callee on the stack.
JitSlotSamples parameter_samples(Vm& vm, const ChunkRuntime& runtime) {
    JitSlotSamples samples;
    size_t count = runtime.param_slots.size();
    bool pushed = vm.chunk == &runtime && vm.current_frame();
    for (size_t i = 0; i < count; ++i) {
        size_t slot = runtime.param_slots[i];
        if (slot == std::string::npos) continue;
        if (pushed && slot < vm.locals_count) samples[slot] = &vm.locals[slot];
        else if (!pushed && vm.stack.size() > count) samples[slot] = &vm.stack[vm.stack.size() - 1 - count + i];
    }
    return samples;
}

// At a threshold, tries to compile. The unit, when the call should now run
// compiled code; past the last threshold, a function left uncompiled is
// left to the VM for good.
JitFunctionUnit* compile_at_threshold(Vm& vm, ChunkRuntime& runtime, bool compiled_caller = false) {
    const BytecodeChunk& chunk = *runtime.chunk;
    uint32_t calls = runtime.jit_calls;
    if (!tier_applies(chunk) || jit_chunk_holds_int_map_run(chunk)) {
        leave_to_vm(runtime);
        return nullptr;
    }
    if (calls >= 100) leave_to_vm(runtime);
    // The scan before the switch: reading the environment costs more.
    if (calls == 1 && !has_op(chunk, Opcode::JumpBack)) return nullptr;
    // A first call whose loops its arguments bound to a short run runs in
    // the VM too, for less than compiling it would cost.
    if (calls == 1 && jit_loops_run_short(chunk, parameter_samples(vm, runtime))) return nullptr;
    if (jit_switch_set("DISABLE_FUNCTION_JIT")) return nullptr;
    bool debug = jit_switch_set("DEBUG_JIT");
    std::string name = unit_label(chunk);
    // Decided before the compiler is even made; under DEBUG_JIT the attempt
    // is still made, so the traces show it.
    if (!debug && !may_pay_off(vm, chunk, name, compiled_caller)) {
        leave_to_vm(runtime);
        return nullptr;
    }
    if (debug) {
        jit_trace("JIT: Function '" + name + "' hit threshold (100 calls), attempting compilation...\n");
        trace_listing(chunk, name);
    }
    // A function the compiler would refuse at once never makes it.
    std::optional<std::string> refused = jit_function_refusal(chunk, name);
    if (!refused && !vm.ensure_jit()) return nullptr;
    JitState& state = vm.jit_state();
    JitSlotSamples samples = parameter_samples(vm, runtime);
    // The globals' kinds are guessed from their values, read as the loads
    // read them with the callee's frame pushed: a straight-line function
    // runs for compiled callers, each exit a nested run until it is
    // compiled again, and a function's loops would exit at the first load.
    if (!refused && vm.chunk == &runtime && !chunk.instructions.empty())
        seed_name_kinds(vm, *state.compiler, chunk, 0, chunk.instructions.size() - 1);
    bool calls_on_miss = state.functions_calling_on_miss.count(&chunk) > 0;
    auto compiled = refused ? Result<JitCompiledFunction, std::string>(fail(std::move(*refused)))
                            : compile_function(*state.compiler, chunk, name, samples_kinds(samples), samples,
                                               calls_on_miss);
    if (!compiled) {
        if (debug) jit_trace("JIT: Failed to compile function '" + name + "': " + compiled.error() + "\n");
        // Its loops still compile as regions of their own.
        if (jit_never_goes_round(compiled.error())) leave_to_vm(runtime);
        return nullptr;
    }
    if (debug) jit_trace("JIT: Successfully compiled function '" + name + "'\n");
    JitFunctionUnit& unit = state.functions[&chunk];
    unit = JitFunctionUnit{};
    unit.chunk = runtime.chunk;
    unit.runtime = &runtime;
    unit.compiled = *compiled;
    unit.calls_on_miss = calls_on_miss;
    unit.names = jit_names_of(chunk);
    unit.loop_start = first_loop_start(chunk);
    unit.last_jump = last_loop_jump(chunk, unit.loop_start);
    unit.loops_leave = jit_leaves_to_vm(chunk, unit.loop_start, unit.last_jump);
    if (!pays_off(vm, unit)) {
        leave_to_vm(runtime);
        if (debug) jit_trace("JIT: Leaving '" + name + "' to the VM: no loop or only calls to run\n");
        // A compiled caller still runs a straight-line unit, entered with
        // no dispatch loop around it.
        if (straight_line(chunk)) {
            runtime.jit_unit = &unit;
            if (debug) jit_trace("JIT: Keeping '" + name + "' for compiled callers\n");
        }
        return nullptr;
    }
    runtime.jit_call_tier = JitCallTier::Compiled;
    runtime.jit_unit = &unit;
    if (debug) jit_trace("JIT: Retrying current call to '" + name + "' with native code\n");
    return &unit;
}

// Runs a unit on the frame the VM just pushed for its call: the direct
// entry when it applies (its result then returns from that frame), else
// the compiled body; a failed direct check leaves the call to bytecode.
Flow run_pushed(Vm& vm, JitFunctionUnit& unit, const char* direct_trace) {
    static const Instruction kReturnAt(Opcode::Return);
    const ChunkRuntime& runtime = *unit.runtime;
    const Value* arg = runtime.plain_arity == 1 && runtime.param_slots[0] < vm.locals_count
                           ? &vm.locals[runtime.param_slots[0]]
                           : nullptr;
    if (arg && direct_applies(unit, 1, arg)) {
        std::optional<Value> result = run_direct(vm, unit, *arg, vm_depth(vm) - 1);
        if (!result) return Flow::Next;
        if (direct_traced(unit)) {
            jit_trace("JIT: " + std::string(direct_trace) + " to '" + unit_label(*unit.chunk) + "' with arg " +
                      std::to_string(arg->as_int()) + " returned " + std::to_string(result->as_int()) + "\n");
        }
        vm.stack.push_back(std::move(*result));
        return op_return(vm, kReturnAt);
    }
    if (!unit.compiled.code) return Flow::Next;
    return run_on_frame(vm, unit, kReturnAt);
}

// A call whose callee the tier still watches, has compiled, or has no
// companion in the cache (`found` is then null).
[[gnu::noinline]] Flow call_watched(Vm& vm, ChunkRuntime* found, const Instruction& ins) {
    ChunkRuntime& runtime = found ? *found : *vm.runtime_for(vm.stack.back().payload<BytecodeFunction>().chunk);
    if (runtime.jit_call_tier == JitCallTier::Vm) return op_call(vm, ins);
    if (runtime.jit_call_tier == JitCallTier::Compiled) return call_unit(vm, *runtime.jit_unit, ins);
    JitFunctionUnit* unit = count_call(runtime) ? compile_at_threshold(vm, runtime) : nullptr;
    return unit ? call_unit(vm, *unit, ins) : op_call(vm, ins);
}

}  // namespace

// The dispatcher has checked the callee is a bytecode function above its
// arguments; a callee left to the VM costs only its tier's test, which
// needs no frame of its own.
Flow op_call_jit(Vm& vm, const Instruction& ins) {
    const ChunkRef& callee = vm.stack.back().payload<BytecodeFunction>().chunk;
    const auto& cached = vm.runtime_cache[Vm::runtime_cache_slot(callee.get())];
    ChunkRuntime* runtime = cached.first == callee.get() ? cached.second : nullptr;
    if (runtime && runtime->jit_call_tier == JitCallTier::Vm) [[likely]] return op_call(vm, ins);
    return call_watched(vm, runtime, ins);
}

Flow op_call_jit_pushed(Vm& vm, const Instruction&) {
    ChunkRuntime& runtime = *vm.chunk;
    JitFunctionUnit* unit = nullptr;
    switch (runtime.jit_call_tier) {
        case JitCallTier::Vm: return Flow::Next;
        case JitCallTier::Compiled: unit = runtime.jit_unit; break;
        case JitCallTier::Counting:
            if (!count_call(runtime)) return Flow::Next;
            unit = compile_at_threshold(vm, runtime);
            break;
    }
    return unit ? run_pushed(vm, *unit, "Interpreter direct-arg call") : Flow::Next;
}

void jit_count_call(Vm& vm, ChunkRuntime& runtime) {
    if (runtime.jit_call_tier == JitCallTier::Counting) {
        if (count_call(runtime)) compile_at_threshold(vm, runtime, true);
        return;
    }
    // Left to the VM at a VM caller's threshold: a straight-line function
    // is compiled after 100 more calls from compiled callers (the VM's own
    // calls of it no longer count).
    if (runtime.jit_call_tier == JitCallTier::Vm && ++runtime.jit_calls == kCompiledCallerThreshold &&
        straight_line(*runtime.chunk))
        compile_at_threshold(vm, runtime, true);
}

bool jit_compiles_for_callers(Vm& vm, const BytecodeChunk& callee) {
    auto found = vm.chunk_runtimes.find(&callee);
    // One not at its first threshold yet (a function with a loop compiles
    // at its first call, before the callees its loop calls ever ran): a
    // straight-line body the compiler takes is compiled for such callers.
    if (found == vm.chunk_runtimes.end() || found->second->jit_call_tier == JitCallTier::Counting)
        return tier_applies(callee) && straight_line(callee) && !jit_function_never_compiles(callee);
    if (found->second->jit_call_tier != JitCallTier::Vm) return false;
    const ChunkRuntime& runtime = *found->second;
    if (runtime.jit_unit) return jit_unit_handing_back(runtime) != nullptr;
    return runtime.jit_calls < kCompiledCallerThreshold && straight_line(callee);
}

bool jit_left_for_good(const ChunkRuntime& runtime) {
    return runtime.jit_call_tier == JitCallTier::Vm && !runtime.jit_unit &&
           runtime.jit_calls >= kCompiledCallerThreshold;
}

Value jit_returned_value(const JitContext& ctx) {
    switch (ctx.return_kind) {
        case kWordBool: return Value::from_bool(ctx.return_int != 0);
        case kWordInt: return Value::from_int(ctx.return_int);
        case kWordFloat: return Value::from_float(std::bit_cast<double>(ctx.return_int));
        // A frame slot's Value, read while the frame still holds it.
        case kWordPlace: return *reinterpret_cast<const Value*>(ctx.return_int);
        case kWordValue: return std::exchange(ctx.vm->jit_state().returned, Value::null());
        default: return Value::null();
    }
}

Flow Vm::jit_run_handing_back(JitFunctionUnit& unit) {
    static const Instruction kReturnAt(Opcode::Return);
    return run_on_frame(*this, unit, kReturnAt, true);
}

Flow Vm::jit_run_compiled_frame() { return run_pushed(*this, *frames.back().chunk->jit_unit, "Direct-arg call"); }

void Vm::jit_refresh_window() noexcept {
    jit_running->local_slots = locals;
    jit_running->local_slot_count = locals_count;
}

}  // namespace zorv
