#pragma once
// Relays of the bytecode VM: a generator body that waits at the Yield of
// `for v in inner { yield v }` gives its next value by stepping `inner`
// alone, its own body never entered. Deep chains of such bodies (a tree
// walked by recursive generators) then pay one real step per value, not
// one per level.
#include <cstdint>
#include <limits>
#include <string>

#include "benchmarks/runtime_measurements.hpp"
#include "vm/generators.hpp"

namespace zorv {

// Marks each relay Yield of a generator chunk's loop code: its operands
// name the loop's generator, position and item slots, and `d` is set.
void mark_relay_yields(ChunkRuntime& runtime);

// The marked Yield the suspended body waits at, or null; its frames must
// point at this VM's companions, whose loop code never changes.
inline const Instruction* relay_at(const ExecutionState& body) noexcept {
    if (body.ip == 0) return nullptr;
    const Instruction* at = &body.chunk->code[body.ip - 1];
    return at->op == Opcode::Yield && at->d != 0 ? at : nullptr;
}

// Whether the suspended body waits at a marked Yield.
inline bool waits_at_relay(const ExecutionState& body) noexcept { return relay_at(body) != nullptr; }

// The part of relay_ready that is the state's own, for the relay it waits
// at: its relay's operands and its grants.
inline bool relay_operands_ready(const Vm& vm, const VmGeneratorState& state, const Instruction& relay) {
    const ExecutionState& body = state.continuation->execution;
    size_t slot_count = body.local_slots.size();
    if (relay.a >= slot_count || relay.b >= slot_count || relay.c >= slot_count) return false;
    const Value* slots = body.local_slots.values();
    const Value& position = slots[relay.b];
    if (!slots[relay.a].is(ValueTag::BytecodeGenerator) || !position.is(ValueTag::Int) ||
        position.as_int() == std::numeric_limits<int64_t>::max() || body.stack.empty()) {
        return false;
    }
    return state.capabilities == vm.interp.capabilities;
}

inline bool relay_state_ready(const Vm& vm, const VmGeneratorState& state) {
    const ExecutionState& body = state.continuation->execution;
    return relay_operands_ready(vm, state, body.chunk->code[body.ip - 1]);
}

// The part that is the VM's: the same for every state while nothing runs.
inline bool relay_vm_ready(const Vm& vm) {
    bool cancelled = vm.interp.cancel_flag && vm.interp.cancel_flag->load(std::memory_order_relaxed);
    return !cancelled && !vm.debug_vm && !vm.profile_hashmaps;
}

// Whether a claimed generator waiting at a relay can be stepped through
// its inner generator: entering its body would change nothing the inner
// step sees (its grants, a cancellation seen at its jump back, a trace of
// its steps, the profile its run's end writes), and its position can
// count on.
inline bool relay_ready(const Vm& vm, const VmGeneratorState& state) {
    return relay_state_ready(vm, state) && relay_vm_ready(vm);
}

// relay_ready for a state waiting at a relay whose kept chain (see
// relay_chain) still holds at its top: its body has not run since, so the
// relay's operands are as they were, and only what moves without a run is
// checked again. False says nothing.
inline bool kept_relay_ready(const Vm& vm, const VmGeneratorState& state) {
    const std::vector<RelayLevel>& levels = state.relay_levels;
    return !levels.empty() && levels[0].runs == state.body_runs &&
           levels[0].position->as_int() != std::numeric_limits<int64_t>::max() &&
           state.capabilities == vm.interp.capabilities && relay_vm_ready(vm);
}

// A generator's step without its count among the resume attempts: a relay
// counts the attempt only once it stands for what the body would have done.
StepOutcome resume_uncounted(Vm& vm, const Value& generator, Value& out);

// What `count` relayed values stand for in the measurements: each an
// inner resumption and the run of the body that would have made it.
inline void count_relayed(uint64_t count) {
    if (!runtime_measurements_active()) return;
    add_runtime_counter(RuntimeCounter::VmGeneratorResumeAttempts, count);
    add_runtime_counter(RuntimeCounter::VmEntries, count);
}

// What the body's own instructions would have done at its relay with the
// value its inner generator yielded into the item slot, but for reading
// the item (counted apart, see count_relayed).
[[gnu::always_inline]] inline void advance_relay(VmGeneratorState& state, const Instruction& relay) {
    ExecutionState& body = state.continuation->execution;
    Value* slots = body.local_slots.values();
    uint8_t* init = body.local_slots.flags();
    // Pop; position += 1; the item stored; LoadLocal item; Yield. The
    // Yield's result is only ever popped, and the item slot keeps the item
    // alive as long, so the stack holds null instead of another copy.
    init[relay.c] = 1;
    slots[relay.b] = Value::from_int(slots[relay.b].as_int() + 1);
    init[relay.b] = 1;
    Value& result = body.stack.back();
    if (!result.is(ValueTag::Null)) result = Value::null();
}

// The same with the item copied to `out`.
[[gnu::always_inline]] inline void take_relayed(VmGeneratorState& state, const Instruction& relay, Value& out) {
    advance_relay(state, relay);
    out = state.continuation->execution.local_slots.values()[relay.c];
}

// Whether letting go of a value earlier or later than the body would can
// change nothing a program sees: a scalar or a text, which frees no
// handle and holds nothing that does.
inline bool release_unseen(const Value& value) noexcept {
    constexpr uint64_t kTags = (1u << static_cast<unsigned>(ValueTag::Null)) |
                               (1u << static_cast<unsigned>(ValueTag::Int)) |
                               (1u << static_cast<unsigned>(ValueTag::Float)) |
                               (1u << static_cast<unsigned>(ValueTag::Bool)) |
                               (1u << static_cast<unsigned>(ValueTag::Str));
    return (kTags >> static_cast<unsigned>(value.tag())) & 1;
}

// A level's relay for `value`, which the item slot of a level below
// holds, into `into`, the item slot of the level above: as take_relayed
// from a slot holding a copy. A relay's item slot is read by nothing but
// its own Yield, which the relay stands for, so only its hold on the item
// can be seen: where both the item and what the slot holds now are let go
// unseen, the slot keeps what it has and no count moves.
[[gnu::always_inline]] inline void pass_relayed(VmGeneratorState& state, const Instruction& relay, const Value& value,
                                                bool unseen, Value& into) {
    advance_relay(state, relay);
    if (!unseen || !release_unseen(into)) into = value;
}

[[gnu::always_inline]] inline void take_relayed(VmGeneratorState& state, Value& out) {
    const ExecutionState& body = state.continuation->execution;
    take_relayed(state, body.chunk->code[body.ip - 1], out);
}

// That step, with the caller's scopes parked as for the body's own run:
// true when the inner generator yielded, with the body left as its own
// instructions would have left it and the value in `out`; false, with
// nothing of the body changed, when the body must take the inner end or
// failure itself (the inner state is final then, and answers the same
// again).
inline bool relay_step(Vm& vm, VmGeneratorState& state, Value& out) {
    ExecutionState& body = state.continuation->execution;
    // A companion's loop code never changes once made.
    const Instruction& relay = body.chunk->code[body.ip - 1];
    Value* slots = body.local_slots.values();
    // The inner step nests one level deeper, as from inside the body.
    vm.generator_resume_depth += 1;
    StepOutcome step = resume_uncounted(vm, slots[relay.a], slots[relay.c]);
    vm.generator_resume_depth -= 1;
    if (step != StepOutcome::Yielded) return false;
    take_relayed(state, out);
    count_relayed(1);
    return true;
}

}  // namespace zorv
