// Saved executions of the VM: snapshots, restores, the resumable entry and
// the scheduler's rounds.
#include "vm/suspension.hpp"

#include <utility>
#include <vector>

#include "benchmarks/runtime_measurements.hpp"
#include "vm/suspension_signal.hpp"

namespace zorv {

namespace {

// The execution state of the VM, moved out; the VM keeps its chunk
// pointer and a copy of the call names, which the run's report reads.
ExecutionState take_execution(Vm& vm) {
    ExecutionState state;
    std::vector<const char*> names = vm.call_names();
    state.stack = std::move(vm.stack);
    state.frames = std::move(vm.frames);
    state.local_slots = std::move(vm.local_slots);
    state.upvalues = std::move(vm.upvalues);
    state.handlers = std::move(vm.handlers);
    state.kept_names = std::move(vm.kept_names);
    state.chunk = vm.chunk;
    state.ip = vm.ip;
    state.call_depth = vm.call_depth;
    vm.stack.clear();
    vm.frames.clear();
    vm.keep_call_names(std::move(names));
    vm.local_slots.clear();
    vm.upvalues.clear();
    vm.handlers.clear();
    vm.refresh_locals();
    return state;
}

uint64_t next_id(Vm& vm) {
    uint64_t id = vm.next_context_id;
    if (vm.next_context_id != UINT64_MAX) vm.next_context_id += 1;
    return id;
}

// The text of a result value that stands for a failure, if it is one.
std::optional<std::string> failure_text(const Value& value) {
    if (value.is(ValueTag::Error)) return value.text();
    if (value.is(ValueTag::ErrorObject)) return value.payload<ErrorObjectPayload>().message;
    return std::nullopt;
}

}  // namespace

SuspendedTaskContext Vm::snapshot_context() const {
    SuspendedTaskContext context;
    ExecutionState& state = context.execution;
    state.stack = stack;
    state.frames = frames;
    state.local_slots = local_slots;
    state.upvalues = upvalues;
    state.handlers = handlers;
    if (kept_names) state.kept_names = std::make_unique<KeptCallNames>(*kept_names);
    state.chunk = chunk;
    state.ip = ip;
    state.call_depth = call_depth;
    context.globals = globals;
    return context;
}

void Vm::restore_context(SuspendedTaskContext context) {
    ExecutionState& state = context.execution;
    stack = std::move(state.stack);
    frames = std::move(state.frames);
    local_slots = std::move(state.local_slots);
    upvalues = std::move(state.upvalues);
    handlers = std::move(state.handlers);
    kept_names = std::move(state.kept_names);
    chunk = state.chunk;
    ip = state.ip;
    call_depth = state.call_depth;
    // A context parked at the top holds its chunk's slots alone: they are
    // the window, whatever ran from the top since.
    if (frames.empty()) top_locals = local_slots.size();
    refresh_locals();
    // Re-attaching copies the whole environment into the interpreter
    // context, so only a context of other globals pays for it.
    if (context.globals && context.globals != globals) {
        globals = std::move(context.globals);
        interp.attach_shared_globals(globals);
    }
}

void Vm::park_context(uint64_t id) {
    auto context = std::make_unique<SuspendedTaskContext>();
    context->execution = take_execution(*this);
    context->globals = globals;
    suspended_contexts.insert_or_assign(id, std::move(context));
}

uint64_t Vm::suspend_current_context() {
    uint64_t id = next_id(*this);
    park_context(id);
    if (!pending_suspension) pending_suspension = id;
    return id;
}

ResumableOutcome Vm::execute_resumable(ChunkRef argument) {
    suspend_allowed = true;
    pending_suspension.reset();
    VmResult run = execute(std::move(argument));
    suspend_allowed = false;
    ResumableOutcome outcome;
    if (!run) {
        if (std::optional<uint64_t> id = read_suspension_signal(run.error())) {
            outcome.kind = ResumableOutcome::Kind::Suspended;
            outcome.context_id = *id;
        } else {
            outcome.kind = ResumableOutcome::Kind::Failed;
            outcome.message = std::move(run).error();
        }
    } else if (std::optional<std::string> text = failure_text(*run)) {
        outcome.kind = ResumableOutcome::Kind::Failed;
        outcome.message = std::move(*text);
    }
    return outcome;
}

// Each context is taken out of the table and installed; one that has to
// wait again saves itself back under its id, one that ends is gone. A
// failure ends the round at once with its message.
Result<SchedulerRoundReport, std::string> Vm::run_scheduler_round() {
    add_runtime_counter(RuntimeCounter::SchedulerRounds);
    std::vector<uint64_t> ids;
    ids.reserve(suspended_contexts.size());
    for (const auto& entry : suspended_contexts) ids.push_back(entry.first);
    SchedulerRoundReport report;
    for (uint64_t id : ids) {
        auto found = suspended_contexts.find(id);
        if (found == suspended_contexts.end()) continue;
        std::unique_ptr<SuspendedTaskContext> context = std::move(found->second);
        suspended_contexts.erase(found);
        restore_context(std::move(*context));
        context.reset();
        pending_suspension = id;
        suspend_allowed = true;
        resume_in_place = true;
        VmResult run = execute(ChunkRef{});
        suspend_allowed = false;
        pending_suspension.reset();
        if (!run) {
            if (read_suspension_signal(run.error())) continue;
            return fail(std::move(run).error());
        }
        if (std::optional<std::string> text = failure_text(*run)) return fail(std::move(*text));
        report.completed += 1;
    }
    report.pending = suspended_contexts.size();
    return report;
}

Status<std::string> Vm::drive_scheduler(std::optional<std::chrono::nanoseconds> timeout) {
    return zorv::drive_scheduler([this] { return run_scheduler_round(); },
                                 [this] { return static_cast<uint64_t>(suspended_contexts.size()); }, timeout);
}

}  // namespace zorv
