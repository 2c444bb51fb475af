#pragma once
// The end of a `for` step whose generator body ran in the caller's own
// dispatch loop (generators.cpp enters it): the caller's execution, bases
// and flags put back from the state's InlineStep. Inline here so that the
// Yield that ends the step leaves the loop for no call of its own.
#include <atomic>
#include <cstdint>

#include "vm/generators.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Exchanges two distinct executions member by member, nothing else.
void swap_states(ExecutionState& mine, ExecutionState& other) noexcept;

// The caller's local scopes put back after an inline step whose body left
// scopes of its own: rare, so out of line.
[[gnu::noinline]] void unpark_inline_scopes(Vm& vm, GeneratorContinuation& continuation);

// Gives up a resumer's claim on the state.
inline void release_state(VmGeneratorState& state) noexcept {
    state.running.store(false, std::memory_order_release);
}

inline void set_locals_window(Vm& vm, const LocalsWindow& window) {
    vm.locals = window.values;
    vm.locals_init = window.flags;
    vm.locals_count = window.count;
}

// After a step that parked nothing: whether the body left no scopes
// either, so that putting them back would change nothing but the body's
// epoch label (whoever else may hold the globals now). The continuation's
// own held none before, and only its own step exchanges them.
inline bool no_scopes_opened(const Vm& vm) { return vm.globals->environment.scope_count() <= 1; }

// The caller put back after its step's body ran in its loop, in the order
// a step's run unwinds: bases, Yield place, scopes, execution, flags.
// `again` is what `inline_again` becomes when the body left no scopes.
[[gnu::always_inline]] inline void leave_inline_step(Vm& vm, VmGeneratorState& state, uint64_t again) {
    InlineStep& step = state.inline_step;
    GeneratorContinuation& continuation = *state.continuation;
    vm.end_own_run(step.run);
    vm.yield_into = step.outer_into;
    vm.inline_step = step.outer;
    if (no_scopes_opened(vm)) [[likely]] {
        continuation.body_epoch = 0;
        state.inline_again = again;
    } else {
        unpark_inline_scopes(vm, continuation);
    }
    step.body = {vm.locals, vm.locals_init, vm.locals_count};
    // The caller's slots lay parked, untouched, while the body ran.
    swap_states(vm, continuation.execution);
    set_locals_window(vm, step.caller);
    // The body's run has put the caller's return floor back already.
    vm.in_generator = step.in_generator;
    vm.suspend_allowed = step.suspend_allowed;
    vm.generator_resume_depth -= 1;
}

// A yielded step's end for the caller's loop: the item is in its slot.
inline void finish_inline_yield(Vm& vm, VmGeneratorState& state, uint32_t item) {
    state.ip.store(state.continuation->execution.ip, std::memory_order_relaxed);
    release_state(state);
    vm.locals_init[item] = 1;
    vm.ip += 2;  // past the StoreLocal and the Pop
}

// The Yield of a body that such a step runs in its caller's loop (its
// value written, `ip` synchronised): the caller back at its loop's next
// step. `relay` when it was a relay's Yield, which the next step looks at.
[[gnu::always_inline]] inline void end_inline_yield(Vm& vm, bool relay) {
    VmGeneratorState& state = *vm.inline_step;
    uint32_t item = state.inline_step.item;
    // A body waiting at a plain Yield with no scopes of its own can be
    // stepped inline again on this VM's word alone.
    leave_inline_step(vm, state, relay ? 0 : vm.serial);
    finish_inline_yield(vm, state, item);
}

}  // namespace zorv
