#pragma once
// Generators of the bytecode VM. A generator keeps the whole execution of
// its body (value stack, its one frame with the frame's slots, handlers,
// capture table, open scopes) between resumptions; a resumption swaps that
// state with the caller's, runs the loop until the next Yield or the end of
// the body, and swaps back. Swapping moves buffers, so a step allocates
// nothing once the buffers have grown. A body waiting at the Yield of
// `for v in inner { yield v }` is stepped through `inner` alone
// (generator_relay.hpp).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Resumptions nest at most this deep (a body resuming another generator).
inline constexpr uint64_t kMaxGeneratorResumeDepth = 32;

// How a step went: the body yielded (its value written out), it had ended,
// or the step failed with the message in `Vm::run_error`.
enum class StepOutcome : uint8_t { Yielded, Ended, Failed };

// Exchanges the VM's execution with `state` and re-points the VM's slot
// window at the frames it now holds.
void swap_execution(Vm& vm, ExecutionState& state) noexcept;

// A suspended generator body. Its frame's chunk companion belongs to the VM
// that last ran it, so a resumption on another VM finds the companion again
// through the frame's function.
struct GeneratorContinuation {
    ExecutionState execution;
    // The local scopes the body opened in the global environment (while
    // the body runs, its caller's), behind the stand-in that
    // `Environment::exchange_local_scopes` keeps first; none without one.
    std::vector<Scope> scopes;
    // `Vm::serial` of the VM whose companions the frames point at (0: none).
    uint64_t companions_of = 0;
    // The globals' epochs around the body's last step (see `EpochRound`):
    // the caller's it ended with, and the body's it ran under (0: none).
    uint64_t caller_epoch = 0;
    uint64_t body_epoch = 0;
};

struct VmGeneratorState;

// One level of a chain of relays as the chain's top keeps it between steps
// (generator_relay.hpp): its state, the relay it waits at, its position's
// and item's slots, and how many times its body had run when the chain
// was found.
struct RelayLevel {
    VmGeneratorState* state;
    const Instruction* relay;
    Value* position;
    Value* item;
    uint64_t runs;
};

// A frame's window onto the local slots, kept across an exchange that
// leaves its buffer where it is.
struct LocalsWindow {
    Value* values = nullptr;
    uint8_t* flags = nullptr;
    size_t count = 0;
};

// What a `for` step whose body runs in the caller's own dispatch loop sets
// aside until the body yields, ends or fails: the caller's run bases and
// flags, the place an outer step's Yield writes, the step it runs inside,
// and the loop's item slot and exit.
// Such a step runs only with the JIT off, which nothing in the body turns
// on: that flag is not set aside.
struct InlineStep {
    Vm::OuterRun run{};
    LocalsWindow caller;
    // The body's window at its last inline Yield: its slots lie untouched
    // while its state says it may step inline again.
    LocalsWindow body;
    Value* outer_into = nullptr;
    VmGeneratorState* outer = nullptr;
    size_t exit_target = 0;
    uint32_t item = 0;
    bool in_generator = false;
    bool suspend_allowed = false;
};

struct VmGeneratorState final : BytecodeGeneratorState {
    // Set while one resumer holds the state; the fields below are touched
    // only by the holder.
    std::atomic<bool> running{false};
    std::optional<GeneratorContinuation> continuation;
    std::optional<std::string> error;
    std::weak_ptr<SharedEnvironment> owner;
    CapabilityFlags capabilities;
    // Bumped by every run of the body: nothing else changes what it waits
    // at or which generator its relay steps.
    uint64_t body_runs = 0;
    // The relaying levels of the last chain stepped from this state, itself
    // first; each holds while no level's run count moved.
    std::vector<RelayLevel> relay_levels;
    // Held while its body runs in a caller's loop.
    InlineStep inline_step;
    // The serial of the VM whose loop may step the body inline again
    // without the checks of the state itself (0: none): its last run
    // ended at a plain Yield inline in that loop, with no scopes, and
    // nothing ran or ended it since.
    uint64_t inline_again = 0;

    ~VmGeneratorState() override;
};

// A call of a generator function whose parameters all bind to slots, the
// callee on top of its arguments: the generator value replaces them, its
// frame built in place without a frame of the VM's; false, with nothing
// changed, for every call that needs the general binding.
bool make_plain_generator(Vm& vm, size_t argc);

// Moves the current frame, just pushed and bound by a call, into a new
// generator and pushes the generator; the frame leaves the VM.
void detach_frame_into_generator(Vm& vm);

}  // namespace zorv
