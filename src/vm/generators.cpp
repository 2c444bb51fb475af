// Generators of the bytecode VM: creation from a generator function's call,
// one resumption step, and the three generator instructions.
#include "vm/generators.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "benchmarks/runtime_measurements.hpp"
#include "bytecode/compiled_function.hpp"
#include "module/module_loader.hpp"
#include "support/value_sharing.hpp"
#include "vm/frame_ops.hpp"
#include "vm/generator_relay.hpp"
#include "vm/handlers.hpp"
#include "vm/inline_steps.hpp"

namespace zorv {

namespace {

// What a generator state counts as in the measurements, whatever its size.
constexpr uint64_t kGeneratorShallowBytes = 600;

// The generator's shared state: the VM's is the only kind there is.
VmGeneratorState* generator_state(const Value& generator) {
    const auto& base = generator.payload<BytecodeGeneratorState>();
    return static_cast<VmGeneratorState*>(const_cast<BytecodeGeneratorState*>(&base));
}

// Companions are per VM: the frames of a continuation get this VM's.
void attach_chunks(Vm& vm) {
    for (CallFrame& frame : vm.frames) {
        frame.chunk = vm.runtime_for(frame.function.payload<BytecodeFunction>().chunk);
    }
    if (!vm.frames.empty()) vm.chunk = vm.frames.back().chunk;
}

void apply_capabilities(Vm& vm, const CapabilityFlags& flags) {
    if (vm.interp.capabilities == flags) return;
    vm.interp.capabilities = flags;
    if (vm.interp.module_loader) vm.interp.module_loader->set_capabilities(flags);
}

// The VM flags a resumption changes, to put back afterwards.
struct CallerFlags {
    bool in_generator;
    bool jit_enabled;
    bool suspend_allowed;
};

CallerFlags take_caller_flags(const Vm& vm) { return {vm.in_generator, vm.jit_enabled, vm.suspend_allowed}; }

void restore_caller_flags(Vm& vm, CallerFlags flags) {
    // The body's run has put the caller's return floor back already.
    vm.in_generator = flags.in_generator;
    vm.jit_enabled = flags.jit_enabled;
    vm.suspend_allowed = flags.suspend_allowed;
    vm.generator_resume_depth -= 1;
}

// Exchanges the local scopes of the global environment with `held` (at
// most its stand-in for none), under the globals' lock when other holders can reach them.
[[gnu::noinline]] void exchange_scopes_slowly(Vm& vm, std::vector<Scope>& held) {
    std::unique_lock lock(vm.globals->mutex, std::defer_lock);
    if (!globals_private(vm)) lock.lock();
    Environment& env = vm.globals->environment;
    if (held.size() <= 1 && env.scope_count() <= 1) return;
    env.exchange_local_scopes(held);
}

// The same, answered without a call or a lock in the common case: neither
// side holds scopes and the globals are private.
inline void exchange_scopes(Vm& vm, std::vector<Scope>& held) {
    if (held.size() <= 1 && vm.globals->environment.scope_count() <= 1 && globals_private(vm)) return;
    exchange_scopes_slowly(vm, held);
}

// Parking the caller's scopes for a step and bringing them back gives the
// globals two fresh epochs, after which every cached global slot of both
// sides misses. When neither the body nor anything else changed the
// structure in between, a step labels each side with the epoch it had: the
// caller its own from before the step, the body that of its last step
// when the caller's epoch is the one that step ended with.
struct EpochRound {
    uint64_t caller = 0;
    uint64_t body = 0;
    bool exchanged = false;
};

uint64_t globals_epoch(const Vm& vm) { return vm.globals->environment.structure_epoch(); }

// After the step's first exchange; `caller` is the epoch before it.
EpochRound enter_epochs(Vm& vm, const GeneratorContinuation& continuation, uint64_t caller) {
    EpochRound round{caller, globals_epoch(vm), false};
    if (round.body == caller || !globals_private(vm)) return round;
    round.exchanged = true;
    if (continuation.body_epoch != 0 && continuation.caller_epoch == caller) {
        vm.globals->environment.restore_epoch(continuation.body_epoch);
        round.body = continuation.body_epoch;
    }
    return round;
}

// After the second exchange; `body_end` is the epoch the body left.
void leave_epochs(Vm& vm, GeneratorContinuation& continuation, const EpochRound& round, uint64_t body_end) {
    if (!round.exchanged || body_end != round.body || !globals_private(vm)) {
        continuation.body_epoch = 0;
        return;
    }
    vm.globals->environment.restore_epoch(round.caller);
    continuation.caller_epoch = round.caller;
    continuation.body_epoch = round.body;
}

// Whether an exchange of scopes would move nothing: neither side holds
// any and the globals are private.
[[gnu::always_inline]] inline bool no_scopes_to_exchange(const Vm& vm, const GeneratorContinuation& continuation) {
    return continuation.scopes.size() <= 1 && vm.globals->environment.scope_count() <= 1 && globals_private(vm);
}

// The caller's local scopes parked in the continuation's place for a step,
// the body's brought in, and the epochs labelled; then the reverse. With
// no scopes on either side nothing changes, and the round says so.
[[gnu::noinline]] EpochRound park_scopes_slowly(Vm& vm, GeneratorContinuation& continuation) {
    uint64_t caller_epoch = globals_epoch(vm);
    exchange_scopes_slowly(vm, continuation.scopes);
    return enter_epochs(vm, continuation, caller_epoch);
}

[[gnu::noinline]] void unpark_scopes_slowly(Vm& vm, GeneratorContinuation& continuation, const EpochRound& round) {
    uint64_t body_end = globals_epoch(vm);
    exchange_scopes(vm, continuation.scopes);
    leave_epochs(vm, continuation, round, body_end);
}

[[gnu::always_inline]] inline void unpark_caller_scopes(Vm& vm, GeneratorContinuation& continuation,
                                                        const EpochRound& round) {
    if (!round.exchanged && no_scopes_to_exchange(vm, continuation)) {
        continuation.body_epoch = 0;
        return;
    }
    unpark_scopes_slowly(vm, continuation, round);
}

// Whether a run of the body must take the entry that measures and
// profiles runs.
inline bool measured_or_profiled(const Vm& vm) {
    return vm.profile_hashmaps || runtime_measurements_active() || vm.frames.empty();
}

// A relay step with the caller's scopes parked as for the body's run. The
// inner steps put back whatever they park, so with nothing to exchange
// now there is nothing after either.
[[gnu::noinline]] bool relay_with_exchange(Vm& vm, VmGeneratorState& state, Value& out) {
    GeneratorContinuation& continuation = *state.continuation;
    EpochRound epochs = park_scopes_slowly(vm, continuation);
    bool relayed = relay_step(vm, state, out);
    unpark_caller_scopes(vm, continuation, epochs);
    return relayed;
}

// Claims the state for one resumer: false while another holds it. While
// one thread runs, or for the sole holder of the generator, the claim
// takes no read-modify-write: no other thread can reach the state, and
// the count's acquiring read orders this after the last holder's release.
[[gnu::always_inline]] inline bool claim_state(VmGeneratorState& state) noexcept {
    if (!values_shared() || state.refs.load(std::memory_order_acquire) == 1) {
        if (state.running.load(std::memory_order_relaxed)) return false;
        state.running.store(true, std::memory_order_relaxed);
        return true;
    }
    return !state.running.exchange(true, std::memory_order_acquire);
}

}  // namespace

// Member by member over two distinct states: the compiler then moves the
// block in wide loads and stores.
void swap_states(ExecutionState& __restrict mine, ExecutionState& __restrict other) noexcept {
    mine.stack.swap(other.stack);
    mine.frames.swap(other.frames);
    mine.local_slots.swap(other.local_slots);
    mine.upvalues.swap(other.upvalues);
    mine.handlers.swap(other.handlers);
    mine.kept_names.swap(other.kept_names);
    std::swap(mine.chunk, other.chunk);
    std::swap(mine.ip, other.ip);
    std::swap(mine.call_depth, other.call_depth);
}

void unpark_inline_scopes(Vm& vm, GeneratorContinuation& continuation) {
    unpark_scopes_slowly(vm, continuation, EpochRound{});
}

namespace {

// swap_execution, inline in each step.
[[gnu::always_inline]] inline void exchange_execution(Vm& vm, ExecutionState& state) noexcept {
    swap_states(vm, state);
    vm.refresh_locals();
}

// The VM's depth and flags for a body whose execution is in.
[[gnu::always_inline]] inline void enter_body_flags(Vm& vm) {
    vm.call_depth = vm.frames.size();
    vm.in_generator = true;  // the body's run settles its return floor
    vm.generator_resume_depth += 1;
    vm.suspend_allowed = false;
}

// Installs the continuation's execution in the VM for its body to run; its
// frames are pointed at this VM's companions unless they already are.
[[gnu::always_inline]] inline void enter_body(Vm& vm, GeneratorContinuation& continuation) {
    exchange_execution(vm, continuation.execution);
    if (continuation.companions_of != vm.serial) {
        attach_chunks(vm);
        continuation.companions_of = vm.serial;
    } else if (!vm.frames.empty()) {
        vm.chunk = vm.frames.back().chunk;
    }
    enter_body_flags(vm);
}

// The most finished bodies whose buffers a VM keeps for new generators,
// and the most slots or stack entries a kept one may hold room for: a body
// that once grew large gives its memory back.
constexpr size_t kSpareExecutions = 16;
constexpr size_t kSpareRoom = 1024;

// Empties a finished body's execution, members in the order its destructor
// would release them, and keeps its buffers for the next generator.
void recycle_execution(Vm& vm, ExecutionState& execution) noexcept {
    execution.kept_names.reset();
    execution.handlers.clear();
    execution.upvalues.clear();
    execution.local_slots.clear();
    execution.frames.clear();
    execution.stack.clear();
    execution.chunk = nullptr;
    execution.ip = 0;
    execution.call_depth = 0;
    bool small = execution.stack.capacity() <= kSpareRoom && execution.local_slots.capacity() <= kSpareRoom &&
                 execution.frames.capacity() <= kSpareRoom / 16;
    if (small && vm.spare_executions.size() < kSpareExecutions) vm.spare_executions.push_back(std::move(execution));
}

// The body ended, by its end or a failure: the state is exhausted for good,
// and the finished body's values are released once the state is free.
[[gnu::noinline]] void end_generator(Vm& vm, VmGeneratorState& state, const std::string* error) {
    std::optional<GeneratorContinuation> dropped = std::move(state.continuation);
    state.continuation.reset();
    state.inline_again = 0;
    state.ip.store(0, std::memory_order_relaxed);
    state.exhausted.store(true, std::memory_order_relaxed);
    if (error) state.error = *error;
    release_state(state);
    if (dropped) recycle_execution(vm, dropped->execution);
}

}  // namespace

VmGeneratorState::~VmGeneratorState() { add_runtime_counter(RuntimeCounter::VmGeneratorStateDrops); }

void swap_execution(Vm& vm, ExecutionState& state) noexcept { exchange_execution(vm, state); }

namespace {

// A new state whose continuation holds an empty execution for the body,
// built in place: a finished body's buffers when the VM keeps one.
Ref<VmGeneratorState> new_generator_state(Vm& vm) {
    auto state = Ref<VmGeneratorState>::make();
    GeneratorContinuation& continuation = state->continuation.emplace();
    if (!vm.spare_executions.empty()) {
        // Exchanged, not move-assigned: a few wide moves instead of an
        // assignment that first releases each member of the empty side.
        swap_states(continuation.execution, vm.spare_executions.back());
        vm.spare_executions.pop_back();
    }
    return state;
}

// Pushes the generator value around a body whose one frame and slots are
// in place.
void push_generator(Vm& vm, Ref<VmGeneratorState> state) {
    add_runtime_counter(RuntimeCounter::VmGeneratorStatesCreated);
    add_runtime_counter(RuntimeCounter::VmGeneratorStateShallowBytes, kGeneratorShallowBytes);
    ExecutionState& execution = state->continuation->execution;
    execution.chunk = execution.frames.back().chunk;
    state->param_count = execution.chunk->chunk->params.size();
    state->owner = vm.globals;
    state->capabilities = vm.interp.capabilities;
    vm.stack.push_back(host_value(Ref<BytecodeGeneratorState>(std::move(state))));
}

}  // namespace

void detach_frame_into_generator(Vm& vm) {
    CallFrame frame = std::move(vm.frames.back());
    vm.frames.pop_back();
    size_t base = frame.locals_base;
    size_t count = vm.local_slots.size() - base;
    Ref<VmGeneratorState> state = new_generator_state(vm);
    ExecutionState& execution = state->continuation->execution;
    execution.local_slots.grow(count);
    Value* values = vm.local_slots.values() + base;
    const uint8_t* flags = vm.local_slots.flags() + base;
    for (size_t i = 0; i < count; ++i) {
        execution.local_slots.values()[i] = std::move(values[i]);
        execution.local_slots.flags()[i] = flags[i];
    }
    vm.local_slots.shrink(base);
    vm.refresh_locals();
    frame.locals_base = 0;
    frame.saved_chunk = nullptr;
    frame.return_ip = 0;
    frame.stack_base = 0;
    frame.unnamed = true;
    execution.frames.push_back(std::move(frame));
    push_generator(vm, std::move(state));
}

bool make_plain_generator(Vm& vm, size_t argc) {
    const Value& callee = vm.stack.back();
    ChunkRuntime* runtime = vm.runtime_for(callee.payload<BytecodeFunction>().chunk);
    if (runtime->generator_arity != argc || vm.debug_vm) return false;
    if (vm.frames.size() >= kMaxFrames || vm.call_depth >= kMaxFrames) return false;
    Ref<VmGeneratorState> state = new_generator_state(vm);
    ExecutionState& execution = state->continuation->execution;
    size_t count = runtime->local_count;
    execution.local_slots.grow(count);
    CallFrame& frame = execution.frames.emplace_back(0, count, nullptr, runtime, 0, 0);
    frame.unnamed = true;
    frame.function = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value* slots = execution.local_slots.values();
    uint8_t* init = execution.local_slots.flags();
    for (size_t i = argc; i-- > 0;) {
        size_t slot = runtime->param_slots[i];
        slots[slot] = std::move(vm.stack.back());
        vm.stack.pop_back();
        init[slot] = 1;
    }
    if (runtime->self_name) frame.named_values.push_back({runtime->self_name, frame.function, BindingKind::Mutable});
    push_generator(vm, std::move(state));
    return true;
}

namespace {

// A step that failed with `message`, left in `Vm::run_error`.
StepOutcome step_failure(Vm& vm, std::string message) {
    vm.run_error = std::move(message);
    return StepOutcome::Failed;
}

// Why a step cannot begin before the state is claimed.
[[gnu::cold]] StepOutcome refusal(Vm& vm, const Value& generator) {
    if (!generator.is(ValueTag::BytecodeGenerator)) return step_failure(vm, "generator_next() requires a BytecodeGenerator");
    if (vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
        return step_failure(vm, "Maximum generator resume depth of " + std::to_string(kMaxGeneratorResumeDepth) +
                                    " exceeded");
    }
    return step_failure(vm, "Generator is already being resumed");
}

// Why a claimed state cannot step, in the order the checks are made; the
// claim is given up.
[[gnu::cold]] StepOutcome claimed_refusal(Vm& vm, VmGeneratorState& state) {
    StepOutcome refused = StepOutcome::Failed;
    if (state.error) {
        vm.run_error = *state.error;
    } else if (state.exhausted.load(std::memory_order_relaxed)) {
        refused = StepOutcome::Ended;
    } else if (state.owner.owner_before(vm.globals) || vm.globals.owner_before(state.owner)) {
        vm.run_error = "Generator belongs to a different runtime environment";
    } else {
        vm.run_error = "Generator continuation is missing";
    }
    release_state(state);
    return refused;
}

// Whether the state belongs to the VM's globals (compared without taking a
// reference): a VM that resumes another task's context may hold others.
inline bool same_owner(const Vm& vm, const VmGeneratorState& state) {
    return !state.owner.owner_before(vm.globals) && !vm.globals.owner_before(state.owner);
}

// Whether a claimed state can step: no failure, not ended, the same owner
// and a continuation.
bool ready_to_step(const Vm& vm, const VmGeneratorState& state) {
    return !state.error && !state.exhausted.load(std::memory_order_relaxed) && state.continuation &&
           same_owner(vm, state);
}

// The body's own run for one step of a claimed state that can step, with
// the caller's execution parked in the continuation's place; the state is
// updated and given up. Every failure leaves the caller's execution as it
// was.
[[gnu::always_inline]] inline StepOutcome run_body_step(Vm& vm, VmGeneratorState& state, Value& out) {
    GeneratorContinuation& continuation = *state.continuation;
    state.body_runs += 1;
    state.inline_again = 0;
    // The body holds what both its creator and this caller were granted.
    std::optional<CapabilityFlags> caller_grants;
    if (!(state.capabilities == vm.interp.capabilities)) caller_grants = vm.interp.capabilities;

    CallerFlags caller = take_caller_flags(vm);
    bool quiet = no_scopes_to_exchange(vm, continuation);
    EpochRound epochs = quiet ? EpochRound{} : park_scopes_slowly(vm, continuation);
    enter_body(vm, continuation);
    if (caller_grants) apply_capabilities(vm, state.capabilities.intersect(*caller_grants));

    // The Yield writes `out` itself (see `Vm::yield_into`); a step nested in
    // an outer body's run puts that body's place back.
    Value* outer_into = vm.yield_into;
    vm.yield_into = &out;
    Flow flow = measured_or_profiled(vm) ? vm.run_installed() : vm.run_body();
    bool yielded = !vm.yield_into;
    vm.yield_into = outer_into;

    if (quiet && no_scopes_opened(vm)) {
        continuation.body_epoch = 0;
    } else {
        unpark_scopes_slowly(vm, continuation, epochs);
    }
    exchange_execution(vm, continuation.execution);
    if (caller_grants) apply_capabilities(vm, *caller_grants);
    restore_caller_flags(vm, caller);

    if (flow == Flow::Fail || !yielded) {
        end_generator(vm, state, flow == Flow::Fail ? &vm.run_error : nullptr);
        return flow == Flow::Fail ? StepOutcome::Failed : StepOutcome::Ended;
    }
    state.ip.store(continuation.execution.ip, std::memory_order_relaxed);
    release_state(state);
    return StepOutcome::Yielded;
}

// The same for a body of a relay chain whose inner generator ended or
// failed: once per body, so out of line.
[[gnu::noinline]] StepOutcome run_relay_body(Vm& vm, VmGeneratorState& state, Value& out) {
    return run_body_step(vm, state, out);
}

// Whether a claimed state that can step waits at a relay it can take
// with nothing to exchange: the step then is its inner generator's.
inline bool relays_in_place(const Vm& vm, VmGeneratorState& state) {
    GeneratorContinuation& continuation = *state.continuation;
    return continuation.companions_of == vm.serial && waits_at_relay(continuation.execution) &&
           relay_ready(vm, state) && no_scopes_to_exchange(vm, continuation);
}

// The step of a claimed state that can step but does not relay in place:
// a relay with scopes to exchange, else (or when its inner generator
// ended) its body's own run.
[[gnu::noinline]] StepOutcome step_inner(Vm& vm, VmGeneratorState& state, Value& out) {
    GeneratorContinuation& continuation = *state.continuation;
    if (continuation.companions_of == vm.serial && waits_at_relay(continuation.execution) &&
        relay_ready(vm, state) && relay_with_exchange(vm, state, out)) {
        release_state(state);
        return StepOutcome::Yielded;
    }
    return run_body_step(vm, state, out);
}

// The levels below `top` it kept from its last chain that still hold,
// claimed and put in `chain` and `relays` after `top`: their count with
// `top`'s, 0 when `top`'s own no longer holds. A level holds while neither
// it nor any level above it ran: only a run changes what a body waits at,
// which generator its relay steps or what the relay's checks met, and the
// caller's checks of `top` stand for the VM's and the grants of every
// level (each had `top`'s when kept). The depth limit and the position's
// end are checked as the walk would.
size_t claim_kept_levels(VmGeneratorState& top, uint64_t depth, VmGeneratorState** chain,
                         const Instruction** relays) {
    const std::vector<RelayLevel>& levels = top.relay_levels;
    size_t count = levels.size();
    if (count == 0 || levels[0].runs != top.body_runs || depth + count > kMaxGeneratorResumeDepth) return 0;
    for (size_t level = 1; level < count; ++level) {
        // Alive: the level above holds it in its relay's slot.
        VmGeneratorState& state = *levels[level].state;
        if (!claim_state(state)) return level;
        if (state.body_runs != levels[level].runs ||
            levels[level].position->as_int() == std::numeric_limits<int64_t>::max()) {
            release_state(state);
            return level;
        }
        chain[level] = &state;
        relays[level] = levels[level].relay;
    }
    return count;
}

// Keeps the relaying levels of a chain just walked in `top`: the first
// `kept` still hold, the rest are new. Levels end before one with captures
// open, whose relay's slots a closure could change without its body
// running.
void keep_levels(VmGeneratorState& top, VmGeneratorState* const* chain, const Instruction* const* relays,
                 size_t kept, size_t count) {
    std::vector<RelayLevel>& levels = top.relay_levels;
    levels.resize(kept);
    for (size_t level = kept; level < count; ++level) {
        ExecutionState& body = chain[level]->continuation->execution;
        if (!body.upvalues.empty()) return;
        Value* slots = body.local_slots.values();
        levels.push_back({chain[level], relays[level], &slots[relays[level]->b], &slots[relays[level]->c],
                          chain[level]->body_runs});
    }
}

// A chain of bodies each waiting at a relay on the next, `top` claimed
// first: the claims go down to the first generator that does not relay,
// which steps; each level then takes its value on the way up as its relay
// would, in the order and at the depths nested relay steps would have. A
// level whose inner generator ended or failed runs its own body. True
// when `top` relayed a value to `out`; false when its own body must run
// (it stays claimed either way).
bool relay_chain(Vm& vm, VmGeneratorState& top, Value& out) {
    // Each level's state and the relay it waits at, found once.
    VmGeneratorState* chain[kMaxGeneratorResumeDepth + 1];
    const Instruction* relays[kMaxGeneratorResumeDepth + 1];
    chain[0] = &top;
    uint64_t depth = vm.generator_resume_depth;
    size_t kept = claim_kept_levels(top, depth, chain, relays);
    relays[0] = kept != 0 ? top.relay_levels[0].relay : relay_at(top.continuation->execution);
    size_t count = std::max<size_t>(kept, 1);
    StepOutcome step;
    for (;;) {
        ExecutionState& body = chain[count - 1]->continuation->execution;
        const Instruction& relay = *relays[count - 1];
        Value* slots = body.local_slots.values();
        const Value& generator = slots[relay.a];
        Value& into = slots[relay.c];
        vm.generator_resume_depth = depth + count;
        // The checks and claim of a resumption, in its order.
        if (!generator.is(ValueTag::BytecodeGenerator) || vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
            step = refusal(vm, generator);
            break;
        }
        VmGeneratorState& inner = *generator_state(generator);
        if (!claim_state(inner)) {
            step = refusal(vm, generator);
            break;
        }
        if (!ready_to_step(vm, inner)) {
            step = claimed_refusal(vm, inner);
            break;
        }
        // What the VM holds for a relay was seen at the top and cannot
        // have changed: nothing ran since.
        GeneratorContinuation& next = *inner.continuation;
        const Instruction* inner_relay = next.companions_of == vm.serial ? relay_at(next.execution) : nullptr;
        if (!inner_relay || next.scopes.size() > 1 || !relay_operands_ready(vm, inner, *inner_relay)) {
            // A body that waits at no relay of this VM's runs: step_inner
            // would find as much.
            step = inner_relay ? step_inner(vm, inner, into) : run_relay_body(vm, inner, into);
            break;
        }
        chain[count] = &inner;
        relays[count++] = inner_relay;
    }
    if (kept != count || count != top.relay_levels.size()) keep_levels(top, chain, relays, kept, count);
    // The levels that take a value, counted once for all of them. The item
    // lies where the step that made it wrote it.
    uint64_t taken = 0;
    Value* item = &chain[count - 1]->continuation->execution.local_slots.values()[relays[count - 1]->c];
    bool unseen = step == StepOutcome::Yielded && release_unseen(*item);
    for (size_t level = count; level-- > 1;) {
        if (level < kept && unseen) {
            // A kept level, relayed since its last run: its flags are set
            // and its Yield's result is null already.
            const RelayLevel& held = top.relay_levels[level];
            held.state->continuation->body_epoch = 0;
            *held.position = Value::from_int(held.position->as_int() + 1);
            Value& into = *top.relay_levels[level - 1].item;
            if (!release_unseen(into)) into = *item;
            taken += 1;
            release_state(*held.state);
            continue;
        }
        VmGeneratorState& state = *chain[level];
        Value& into = chain[level - 1]->continuation->execution.local_slots.values()[relays[level - 1]->c];
        state.continuation->body_epoch = 0;
        if (step == StepOutcome::Yielded) {
            pass_relayed(state, *relays[level], *item, unseen, into);
            taken += 1;
            release_state(state);
        } else {
            // The body runs at its depth in the chain.
            vm.generator_resume_depth = depth + level;
            step = run_relay_body(vm, state, into);
            item = &into;
            unseen = step == StepOutcome::Yielded && release_unseen(into);
        }
    }
    vm.generator_resume_depth = depth;
    top.continuation->body_epoch = 0;
    if (step != StepOutcome::Yielded) {
        count_relayed(taken);
        return false;
    }
    // The caller reads its item: it gets the value itself, which no slot
    // below needs to keep when its release is unseen. A kept top was
    // relayed since its last run, as a kept level below.
    if (kept != 0 && unseen) {
        Value& position = *top.relay_levels[0].position;
        position = Value::from_int(position.as_int() + 1);
    } else {
        advance_relay(top, *relays[0]);
    }
    if (unseen) {
        out = std::move(*item);
    } else {
        out = *item;
    }
    count_relayed(taken + 1);
    return true;
}

// The checks and claim of a step: the claimed state, or null with the
// step's outcome in `outcome`.
[[gnu::always_inline]] inline VmGeneratorState* claim_for_step(Vm& vm, const Value& generator, StepOutcome& outcome) {
    if (!generator.is(ValueTag::BytecodeGenerator) || vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
        outcome = refusal(vm, generator);
        return nullptr;
    }
    VmGeneratorState& state = *generator_state(generator);
    if (!claim_state(state)) {
        outcome = refusal(vm, generator);
        return nullptr;
    }
    return &state;
}

// Whether a claimed state's body waits at a relay of this VM's.
inline bool waits_at_own_relay(const Vm& vm, const VmGeneratorState& state) {
    const GeneratorContinuation& continuation = *state.continuation;
    return continuation.companions_of == vm.serial && waits_at_relay(continuation.execution);
}

// The rest of a step's checks on a claimed state, then its relay: true
// when its own body must run, else false with the step's outcome in
// `outcome`. A body waiting at a relay is stepped through its inner
// generator instead, when that yields.
[[gnu::always_inline]] inline bool ready_or_relayed(Vm& vm, VmGeneratorState& state, Value& out,
                                                    StepOutcome& outcome) {
    if (!ready_to_step(vm, state)) {
        outcome = claimed_refusal(vm, state);
        return false;
    }
    // The continuation runs where it lies: the claim keeps every other
    // resumer away from it.
    GeneratorContinuation& continuation = *state.continuation;
    if (waits_at_own_relay(vm, state) && (kept_relay_ready(vm, state) || relay_ready(vm, state))) {
        bool relayed = no_scopes_to_exchange(vm, continuation) ? relay_chain(vm, state, out)
                                                               : relay_with_exchange(vm, state, out);
        if (relayed) {
            release_state(state);
            outcome = StepOutcome::Yielded;
            return false;
        }
    }
    return true;
}

// One step: the state is claimed and checked, then the body runs (see
// run_body_step). The yielded value goes to `out`.
[[gnu::always_inline]] inline StepOutcome resume(Vm& vm, const Value& generator, Value& out) {
    StepOutcome outcome = StepOutcome::Failed;
    VmGeneratorState* state = claim_for_step(vm, generator, outcome);
    if (!state || !ready_or_relayed(vm, *state, out, outcome)) return outcome;
    return run_body_step(vm, *state, out);
}

[[gnu::always_inline]] inline StepOutcome step_generator(Vm& vm, const Value& generator, Value& out) {
    add_runtime_counter(RuntimeCounter::VmGeneratorResumeAttempts);
    return resume(vm, generator, out);
}

}  // namespace

namespace {

// The part of an inline step's conditions that can change between two
// steps without the body running (the VM's modes, its grants and the
// scopes of its globals), once the measurements are known to be off.
inline bool vm_steps_inline_unmeasured(const Vm& vm, const VmGeneratorState& state) {
    return !vm.jit_enabled && !vm.debug_vm && !vm.profile_hashmaps && state.capabilities == vm.interp.capabilities &&
           vm.globals->environment.scope_count() <= 1 && (!values_shared() || globals_private(vm));
}

// The same with the measurements asked about.
inline bool vm_steps_inline(const Vm& vm, const VmGeneratorState& state) {
    return !runtime_measurements_active() && vm_steps_inline_unmeasured(vm, state);
}

// Whether a claimed state that can step may run its body in the caller's
// own dispatch loop: nothing the nested run would do otherwise is asked
// for (the JIT, tracing, measurements, the hash-map profile, narrowed
// grants, scopes to exchange, a body without its frame).
inline bool steps_inline(const Vm& vm, const VmGeneratorState& state) {
    const GeneratorContinuation& continuation = *state.continuation;
    return !continuation.execution.frames.empty() && continuation.scopes.size() <= 1 && vm_steps_inline(vm, state);
}

// Installs the body of a claimed state as a step's run would, the caller's
// run bases, flags and Yield place set aside in the state, and leaves the
// VM at the body's position: the loop goes on there.
// `again`: the state says its body may step inline again on this VM, so
// its chunk is this VM's and its slots' window the one its Yield left.
[[gnu::always_inline]] inline void enter_inline_step(Vm& vm, VmGeneratorState& state, Value& out, uint32_t item,
                                                    size_t exit_target, bool again) {
    state.body_runs += 1;
    state.inline_again = 0;
    InlineStep& step = state.inline_step;
    step.caller = {vm.locals, vm.locals_init, vm.locals_count};
    step.in_generator = vm.in_generator;
    step.suspend_allowed = vm.suspend_allowed;
    step.outer_into = vm.yield_into;
    step.outer = vm.inline_step;
    step.item = item;
    step.exit_target = exit_target;
    if (again) {
        swap_states(vm, state.continuation->execution);
        set_locals_window(vm, step.body);
        enter_body_flags(vm);
    } else {
        enter_body(vm, *state.continuation);
    }
    step.run = vm.begin_own_run();
    vm.yield_into = &out;
    vm.inline_step = &state;
}

}  // namespace

Flow Vm::settle_inline_step(Flow flow) {
    VmGeneratorState& state = *inline_step;
    bool yielded = !yield_into;
    uint32_t item = state.inline_step.item;
    size_t exit_target = state.inline_step.exit_target;
    leave_inline_step(*this, state, 0);
    if (flow != Flow::Fail && yielded) {
        finish_inline_yield(*this, state, item);
        return Flow::Next;
    }
    // The body ended or failed: a failure is thrown at the loop.
    bool failed = flow == Flow::Fail;
    end_generator(*this, state, failed ? &run_error : nullptr);
    if (failed) {
        Flow thrown = throw_message(std::move(run_error));
        past_cancel_check = thrown == Flow::Next && interp.cancel_flag && interp.cancel_flag->load(std::memory_order_relaxed);
        return thrown;
    }
    ip = exit_target;
    return Flow::Next;
}

StepOutcome resume_uncounted(Vm& vm, const Value& generator, Value& out) {
    return resume(vm, generator, out);
}

VmResult Vm::generator_next(Value generator) {
    Value yielded;
    StepOutcome step = step_generator(*this, generator, yielded);
    if (step == StepOutcome::Failed) return fail(std::move(run_error));
    if (step == StepOutcome::Ended) return value_none();
    return value_some(std::move(yielded));
}

// ---- instructions ------------------------------------------------------------

Flow op_yield(Vm& vm, const Instruction&) {
    if (!vm.in_generator || !vm.yield_into || vm.frames.size() != 1) {
        return vm.end_with("Yield can only be used inside generator functions");
    }
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in Yield");
    *vm.yield_into = vm.stack.back();
    vm.yield_into = nullptr;
    vm.run_result = Value::null();
    return Flow::Done;
}

Flow op_resume_generator(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in ResumeGenerator");
    Value generator = std::move(vm.stack.back());
    vm.stack.pop_back();
    VmResult step = vm.generator_next(std::move(generator));
    if (!step) return vm.end_with(std::move(step).error());
    vm.stack.push_back(std::move(*step));
    return Flow::Next;
}

Flow op_make_generator(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in MakeGenerator");
    Value function = std::move(vm.stack.back());
    vm.stack.pop_back();
    if (!function.is(ValueTag::BytecodeFunction)) return vm.abort_with("MakeGenerator requires a BytecodeFunction");
    const BytecodeFunction& source = function.payload<BytecodeFunction>();
    ChunkRef chunk = source.chunk;
    if (!chunk->is_generator) {
        // The popped value is the instruction's own: a marked copy of the
        // chunk stands for it, and no other holder sees the change.
        auto marked = std::make_shared<BytecodeChunk>(*chunk);
        marked->is_generator = true;
        chunk = std::move(marked);
    }
    Value generator_function = value_bytecode_function(std::move(chunk), source.captures, source.capture_kinds);
    if (auto error = vm.call_bytecode_function(std::move(generator_function), {}, {})) {
        return vm.end_with(std::move(*error));
    }
    return Flow::Next;
}

// A `for` step over a generator: resume it once; a failure of the body is
// thrown at the loop.
Flow for_next_generator(Vm& vm, const Value& generator, size_t exit_target) {
    Value yielded;
    StepOutcome step = step_generator(vm, generator, yielded);
    if (step == StepOutcome::Failed) return vm.throw_message(std::move(vm.run_error));
    if (step == StepOutcome::Ended) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.stack.push_back(std::move(yielded));
    return Flow::Next;
}

namespace {

// A `for` over a local generator whose item replaces it: the item is
// stored once the step is over.
[[gnu::noinline]] Flow for_generator_into_itself(Vm& vm, uint32_t slot, size_t exit_target) {
    Value yielded;
    StepOutcome step = step_generator(vm, vm.locals[slot], yielded);
    if (step == StepOutcome::Failed) return vm.throw_message(std::move(vm.run_error));
    if (step == StepOutcome::Ended) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.locals[slot] = std::move(yielded);
    vm.locals_init[slot] = 1;
    vm.ip += 2;  // past the StoreLocal and the Pop
    return Flow::Next;
}

// A loop's step as the general path takes it, its outcome settled for the
// loop: the item stored, the loop left, or the failure thrown at it.
Flow settle_loop_step(Vm& vm, StepOutcome step, uint32_t item, size_t exit_target) {
    if (step == StepOutcome::Failed) return vm.throw_message(std::move(vm.run_error));
    if (step == StepOutcome::Ended) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.locals_init[item] = 1;
    vm.ip += 2;  // past the StoreLocal and the Pop
    return Flow::Next;
}

// A claimed state that can step but whose body must run nested.
[[gnu::noinline]] Flow step_nested_in_loop(Vm& vm, VmGeneratorState& state, uint32_t item, size_t exit_target) {
    return settle_loop_step(vm, run_body_step(vm, state, vm.locals[item]), item, exit_target);
}

// A claimed state that can step and waits at a relay of this VM's: the
// step of its inner generator when that yields, else its own body's.
[[gnu::noinline]] Flow relay_in_loop(Vm& vm, VmGeneratorState& state, uint32_t item, size_t exit_target) {
    Value& out = vm.locals[item];
    if (kept_relay_ready(vm, state) || relay_ready(vm, state)) {
        GeneratorContinuation& continuation = *state.continuation;
        bool relayed = no_scopes_to_exchange(vm, continuation) ? relay_chain(vm, state, out)
                                                               : relay_with_exchange(vm, state, out);
        if (relayed) {
            release_state(state);
            vm.locals_init[item] = 1;
            vm.ip += 2;  // past the StoreLocal and the Pop
            return Flow::Next;
        }
    }
    if (steps_inline(vm, state)) {
        enter_inline_step(vm, state, out, item, exit_target, false);
        return Flow::Next;
    }
    return settle_loop_step(vm, run_body_step(vm, state, out), item, exit_target);
}

// A step refused before any claim.
[[gnu::noinline]] Flow refuse_in_loop(Vm& vm, const Value& generator, uint32_t item, size_t exit_target) {
    return settle_loop_step(vm, refusal(vm, generator), item, exit_target);
}

// A step while the measurements run: counted, and its body run nested.
[[gnu::noinline]] Flow measured_in_loop(Vm& vm, uint32_t source, uint32_t item, size_t exit_target) {
    add_runtime_counter(RuntimeCounter::VmGeneratorResumeAttempts);
    const Value& generator = vm.locals[source];
    if (!generator.is(ValueTag::BytecodeGenerator) || vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
        return refuse_in_loop(vm, generator, item, exit_target);
    }
    VmGeneratorState& state = *generator_state(generator);
    if (!claim_state(state)) return refuse_in_loop(vm, generator, item, exit_target);
    if (!ready_to_step(vm, state)) return settle_loop_step(vm, claimed_refusal(vm, state), item, exit_target);
    if (waits_at_own_relay(vm, state)) return relay_in_loop(vm, state, item, exit_target);
    return step_nested_in_loop(vm, state, item, exit_target);
}

}  // namespace

// The same for a generator in a frame slot, the item stored straight into
// its slot: the generator is never copied. A resumption parks this frame's
// slots untouched, so the slot keeps the generator alive throughout and the
// item's slot stays where it is. The body's steps run on in this loop
// unless it must run nested.
Flow for_local_generator(Vm& vm, uint32_t source, uint32_t item, size_t exit_target) {
    // The body's Yield writes the item: in the generator's own slot it
    // would let the generator go while its body runs.
    if (source == item) [[unlikely]] return for_generator_into_itself(vm, source, exit_target);
    if (runtime_measurements_active()) [[unlikely]] return measured_in_loop(vm, source, item, exit_target);
    const Value& generator = vm.locals[source];
    if (!generator.is(ValueTag::BytecodeGenerator) || vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
        return refuse_in_loop(vm, generator, item, exit_target);
    }
    VmGeneratorState& state = *generator_state(generator);
    if (!claim_state(state)) return refuse_in_loop(vm, generator, item, exit_target);
    if (state.inline_again == vm.serial && same_owner(vm, state)) {
        // The common step: the body runs on in this loop.
        if (!vm_steps_inline_unmeasured(vm, state)) return step_nested_in_loop(vm, state, item, exit_target);
        enter_inline_step(vm, state, vm.locals[item], item, exit_target, true);
        return Flow::Next;
    }
    if (!ready_to_step(vm, state)) {
        return settle_loop_step(vm, claimed_refusal(vm, state), item, exit_target);
    }
    if (waits_at_own_relay(vm, state)) return relay_in_loop(vm, state, item, exit_target);
    if (!steps_inline(vm, state)) return step_nested_in_loop(vm, state, item, exit_target);
    enter_inline_step(vm, state, vm.locals[item], item, exit_target, false);
    return Flow::Next;
}

}  // namespace zorv
