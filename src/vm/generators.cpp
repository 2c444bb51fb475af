// Generators of the bytecode VM: creation from a generator function's call,
// one resumption step, and the three generator instructions.
#include "vm/generators.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "benchmarks/runtime_measurements.hpp"
#include "bytecode/compiled_function.hpp"
#include "module/module_loader.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// What a generator state counts as in the measurements, whatever its size.
constexpr uint64_t kGeneratorShallowBytes = 600;

// Local scopes to install when there are none.
Environment no_scopes() {
    Environment empty;
    empty.mut_scopes().clear();
    return empty;
}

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
    CapabilityFlags capabilities;
    std::optional<Value> yielded_value;
    bool in_generator;
    bool jit_enabled;
    bool suspend_allowed;
    bool resume_in_place;
};

CallerFlags take_caller_flags(Vm& vm) {
    CallerFlags flags{vm.interp.capabilities, std::move(vm.yielded_value), vm.in_generator,
                      vm.jit_enabled,         vm.suspend_allowed,          vm.resume_in_place};
    vm.yielded_value.reset();
    return flags;
}

void restore_caller_flags(Vm& vm, CallerFlags flags, bool grants_changed) {
    if (grants_changed) apply_capabilities(vm, flags.capabilities);
    vm.in_generator = flags.in_generator;
    vm.jit_enabled = flags.jit_enabled;
    vm.suspend_allowed = flags.suspend_allowed;
    vm.resume_in_place = flags.resume_in_place;
    vm.yielded_value = std::move(flags.yielded_value);
    vm.generator_resume_depth -= 1;
}

// Swaps the local scopes of the global environment for `incoming`; the
// scopes taken out, or nothing when neither side holds any.
std::optional<Environment> exchange_scopes(Vm& vm, std::optional<Environment> incoming) {
    // Globals no other holder can reach need no lock.
    std::unique_lock lock(vm.globals->mutex, std::defer_lock);
    if (!globals_private(vm)) lock.lock();
    Environment& env = vm.globals->environment;
    if (!incoming && env.scope_count() <= 1) return std::nullopt;
    Environment taken = env.detach_local_scopes(incoming ? std::move(*incoming) : no_scopes());
    if (taken.scope_count() == 0) return std::nullopt;
    return taken;
}

}  // namespace

VmGeneratorState::~VmGeneratorState() { add_runtime_counter(RuntimeCounter::VmGeneratorStateDrops); }

void swap_execution(Vm& vm, ExecutionState& state) noexcept {
    vm.stack.swap(state.stack);
    vm.frames.swap(state.frames);
    vm.local_values.swap(state.local_values);
    vm.local_initialized.swap(state.local_initialized);
    vm.upvalues.swap(state.upvalues);
    vm.handlers.swap(state.handlers);
    vm.call_stack_names.swap(state.call_stack_names);
    std::swap(vm.chunk, state.chunk);
    std::swap(vm.ip, state.ip);
    std::swap(vm.call_depth, state.call_depth);
    std::swap(vm.max_call_depth, state.max_call_depth);
    vm.refresh_locals();
}

Value make_bytecode_generator(Vm& vm, CallFrame frame, std::vector<Value> slots,
                              std::vector<uint8_t> slot_initialized) {
    add_runtime_counter(RuntimeCounter::VmGeneratorStatesCreated);
    add_runtime_counter(RuntimeCounter::VmGeneratorStateShallowBytes, kGeneratorShallowBytes);
    auto state = Ref<VmGeneratorState>::make();
    GeneratorContinuation continuation;
    ExecutionState& execution = continuation.execution;
    execution.chunk = frame.chunk;
    state->param_count = frame.chunk->chunk->params.size();
    execution.frames.push_back(std::move(frame));
    execution.local_values = std::move(slots);
    execution.local_initialized = std::move(slot_initialized);
    state->continuation = std::move(continuation);
    state->owner = vm.globals;
    state->capabilities = vm.interp.capabilities;
    return host_value(Ref<BytecodeGeneratorState>(std::move(state)));
}

void detach_frame_into_generator(Vm& vm) {
    CallFrame frame = std::move(vm.frames.back());
    vm.frames.pop_back();
    size_t base = frame.locals_base;
    std::vector<Value> slots(std::make_move_iterator(vm.local_values.begin() + static_cast<ptrdiff_t>(base)),
                             std::make_move_iterator(vm.local_values.end()));
    std::vector<uint8_t> initialized(vm.local_initialized.begin() + static_cast<ptrdiff_t>(base),
                                     vm.local_initialized.end());
    vm.local_values.resize(base);
    vm.local_initialized.resize(base);
    vm.refresh_locals();
    frame.locals_base = 0;
    frame.saved_chunk = nullptr;
    frame.return_ip = 0;
    frame.stack_base = 0;
    vm.stack.push_back(make_bytecode_generator(vm, std::move(frame), std::move(slots), std::move(initialized)));
}

namespace {

using StepResult = Result<std::optional<Value>, std::string>;

// One step: checks under the state's lock, then the body runs with the
// caller's execution parked in the continuation's place, then the state is
// updated. The yielded value, or nothing once the body has ended. Every
// failure leaves the caller's execution as it was.
StepResult step_generator(Vm& vm, const Value& generator) {
    add_runtime_counter(RuntimeCounter::VmGeneratorResumeAttempts);
    if (!generator.is(ValueTag::BytecodeGenerator)) return fail(std::string("generator_next() requires a BytecodeGenerator"));
    if (vm.generator_resume_depth >= kMaxGeneratorResumeDepth) {
        return fail("Maximum generator resume depth of " + std::to_string(kMaxGeneratorResumeDepth) + " exceeded");
    }
    VmGeneratorState* state = generator_state(generator);
    std::unique_lock state_lock(state->mutex, std::try_to_lock);
    if (!state_lock.owns_lock() || state->running) return fail(std::string("Generator is already being resumed"));
    if (state->error) return fail(*state->error);
    if (state->exhausted) return std::optional<Value>();
    // Same owner, compared without taking a reference.
    bool same_owner = !state->owner.owner_before(vm.globals) && !vm.globals.owner_before(state->owner);
    if (!same_owner) return fail(std::string("Generator belongs to a different runtime environment"));
    if (!state->continuation) return fail(std::string("Generator continuation is missing"));
    // The continuation runs where it lies: `running` keeps every other
    // resumer away from it until the state is locked again.
    GeneratorContinuation& continuation = *state->continuation;
    state->running = true;
    bool same_grants = state->capabilities == vm.interp.capabilities;
    CapabilityFlags effective = same_grants ? vm.interp.capabilities : state->capabilities.intersect(vm.interp.capabilities);
    state_lock.unlock();

    CallerFlags caller = take_caller_flags(vm);
    std::optional<Environment> caller_scopes = exchange_scopes(vm, std::move(continuation.scopes));
    swap_execution(vm, continuation.execution);
    attach_chunks(vm);
    vm.call_depth = vm.frames.size();
    vm.in_generator = true;
    vm.generator_resume_depth += 1;
    vm.suspend_allowed = false;
    vm.resume_in_place = true;
    vm.jit_enabled = false;
    if (!same_grants) apply_capabilities(vm, effective);

    VmResult run = vm.execute(ChunkRef{});

    std::optional<Value> yielded = std::move(vm.yielded_value);
    vm.yielded_value.reset();
    std::optional<Environment> body_scopes = exchange_scopes(vm, std::move(caller_scopes));
    swap_execution(vm, continuation.execution);
    restore_caller_flags(vm, std::move(caller), !same_grants);

    bool suspended = static_cast<bool>(run) && yielded.has_value();
    std::optional<GeneratorContinuation> dropped;
    {
        std::lock_guard relock(state->mutex);
        state->running = false;
        if (suspended) {
            continuation.scopes = std::move(body_scopes);
            state->ip = continuation.execution.ip;
        } else {
            state->ip = 0;
            state->exhausted = true;
            if (!run) state->error = run.error();
            dropped = std::move(state->continuation);
            state->continuation.reset();
        }
    }
    // The finished body's values are released outside the state's lock.
    dropped.reset();
    if (!run) return fail(std::move(run).error());
    return yielded;
}

}  // namespace

VmResult Vm::generator_next(Value generator) {
    StepResult step = step_generator(*this, generator);
    if (!step) return fail(std::move(step).error());
    if (!*step) return value_none();
    return value_some(std::move(**step));
}

// ---- instructions ------------------------------------------------------------

Flow op_yield(Vm& vm, const Instruction&) {
    if (!vm.in_generator || vm.frames.size() != 1) return vm.end_with("Yield can only be used inside generator functions");
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in Yield");
    vm.yielded_value = vm.stack.back();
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
    StepResult step = step_generator(vm, generator);
    if (!step) return vm.throw_message(std::move(step).error());
    if (!*step) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.stack.push_back(std::move(**step));
    return Flow::Next;
}

// The same for a generator in a frame slot, the item stored straight into
// its slot: the generator is never copied. A resumption parks this frame's
// slots untouched, so the slot keeps the generator alive throughout.
Flow for_local_generator(Vm& vm, uint32_t source, uint32_t item, size_t exit_target) {
    StepResult step = step_generator(vm, vm.locals[source]);
    if (!step) return vm.throw_message(std::move(step).error());
    if (!*step) {
        vm.ip = exit_target;
        return Flow::Next;
    }
    vm.locals[item] = std::move(**step);
    vm.locals_init[item] = 1;
    vm.ip += 2;  // past the StoreLocal and the Pop
    return Flow::Next;
}

}  // namespace zorv
