// Language tasks: admission, the job on the blocking pool, publication of
// the outcome, cancellation and the detached observer.
#include "interpreter/tasks.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "benchmarks/runtime_measurements.hpp"
#include "bytecode/compiled_function.hpp"
#include "interpreter/value_ops.hpp"
#include "module/module_loader.hpp"
#include "vm/interpreter_bridge.hpp"

namespace zorv {

namespace {

std::atomic<uint64_t> live_tasks{0};
std::atomic<BytecodeTaskRunner> bytecode_runner{nullptr};
std::atomic<uint64_t> detached_failure_count{0};

constexpr const char* kCancelledOutcome = "Task was cancelled; external effects may have occurred";

// One admitted task's place under the limit, given back exactly once.
class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(TaskSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    TaskSlot& operator=(TaskSlot&&) = delete;
    ~TaskSlot() { release(); }

    // Takes a slot when fewer than the limit are live.
    static std::optional<TaskSlot> admit() {
        uint64_t live = live_tasks.load(std::memory_order_relaxed);
        do {
            if (live >= kLanguageTaskLimit) return std::nullopt;
        } while (!live_tasks.compare_exchange_weak(live, live + 1, std::memory_order_acq_rel));
        TaskSlot slot;
        slot.held_ = true;
        return slot;
    }

    void release() {
        if (!std::exchange(held_, false)) return;
        live_tasks.fetch_sub(1, std::memory_order_acq_rel);
        add_runtime_counter(RuntimeCounter::TaskBodiesExited);
    }

private:
    bool held_ = false;
};

// Everything the job owns; destroying it (also unrun, when aborted) gives
// the slot back.
struct LanguageTaskJob {
    Value function;
    std::vector<Value> args;
    Environment start_environment;
    CapabilityFlags capabilities;
    CapturedOutputHandle captured_output;
    std::optional<std::chrono::steady_clock::time_point> admitted_at;
    TaskRef control;
    TaskSlot slot;
};

struct TaskShape {
    std::string name;
    size_t params = 0;
};

// The name and parameter count of a callee a task accepts; nothing for any
// other value.
std::optional<TaskShape> task_shape(const Value& function) {
    switch (function.tag()) {
        case ValueTag::Function:
        case ValueTag::AsyncFunction: {
            const FunctionObject& fn = function.payload<FunctionObject>();
            return TaskShape{fn.body.name().value_or("task function"), fn.params.size()};
        }
        case ValueTag::BytecodeFunction: {
            const auto& fn = static_cast<const BytecodeFunction&>(function.payload<CompiledFunction>());
            if (fn.chunk->is_generator) return std::nullopt;
            // The compiler names a function literal "<lambda>": nameless here.
            std::string name = fn.chunk->name.value_or("task function");
            if (name == "<lambda>") name = "task function";
            return TaskShape{std::move(name), fn.chunk->params.size()};
        }
        default: return std::nullopt;
    }
}

// A compiled method without self is handed its receiver first: the task's
// call binds the receiver's fields as the body's variables.
bool receiver_before_arguments(const Value& function, const std::vector<Value>& args) {
    if (!function.is(ValueTag::BytecodeFunction) || args.empty() || !args.front().is(ValueTag::Struct)) return false;
    const BytecodeChunk& chunk = *static_cast<const BytecodeFunction&>(function.payload<CompiledFunction>()).chunk;
    bool method = chunk.name && chunk.name->find('.') != std::string::npos;
    bool has_self = !chunk.params.empty() && chunk.params.front() == "self";
    return method && !has_self && args.size() == chunk.params.size() + 1;
}

// The outcome a finished call stands for.
PromiseOutcome outcome_of(const Value& result) {
    if (result.is(ValueTag::Error)) return PromiseOutcome::rejected(result.text());
    if (result.is(ValueTag::ErrorObject)) return PromiseOutcome::rejected(result.payload<ErrorObjectPayload>().message);
    return PromiseOutcome::resolved(result);
}

// A fresh interpreter over the start environment, with its own copy of it
// as the task globals that tasks spawned inside fork from.
Interpreter task_interpreter(LanguageTaskJob& job) {
    Interpreter in(job.capabilities, std::move(job.start_environment));
    auto globals = std::make_shared<SharedEnvironment>();
    globals->environment = in.environment.clone();
    in.shared_globals = std::move(globals);
    in.captured_output = job.captured_output;
    in.cancel_flag = job.control->cancel_flag;
    in.module_loader = ModuleLoader::from_env();
    in.module_loader->set_capabilities(job.capabilities);
    return in;
}

// Bindings of the captured scopes that the body declared or wrote reach the
// closure; the body's own scope never does.
void write_back_captures(Environment& ran, EnvironmentCell& cell) {
    if (!ran.tracker()) return;
    std::lock_guard lock(cell.mutex);
    size_t depth_limit = std::min(ran.scope_count(), cell.environment.scope_count());
    for (const auto& [depth, name] : ran.tracker()->pairs) {
        if (depth >= depth_limit) continue;
        const Binding* binding = ran.scopes()[depth].find(name);
        if (!binding) continue;
        cell.environment.mut_scopes()[depth].bind(name, binding->value, binding->kind);
    }
}

// An async function's body runs here directly: calling it would start
// another task.
Value run_async_body(Interpreter& in, const Value& function, const std::vector<Value>& args) {
    const FunctionObject& fn = function.payload<FunctionObject>();
    EnvironmentCell* cell = fn.closure ? &static_cast<EnvironmentCell&>(*fn.closure) : nullptr;
    if (cell) {
        {
            std::lock_guard lock(cell->mutex);
            in.environment = cell->environment.clone();
        }
        in.environment.tracker() = DeclarationTracker{in.environment.scope_count(), {}};
    }
    in.environment.push_scope();
    if (fn.body.name()) in.environment.define(*fn.body.name(), function, BindingKind::Mutable);
    for (size_t i = 0; i < fn.params.size() && i < args.size(); ++i) {
        in.environment.define(fn.params[i], args[i], BindingKind::Mutable);
    }
    SharedFunctionBody body = fn.body.get();
    in.run_program(body->statements);
    Value result;
    if (in.pending) result = in.pending->is(ValueTag::Return) ? in.pending->inner() : *in.pending;
    in.pending.reset();
    in.environment.pop_scope();
    if (cell) write_back_captures(in.environment, *cell);
    return result;
}

Value run_call(LanguageTaskJob& job) {
    if (job.function.is(ValueTag::BytecodeFunction)) {
        if (BytecodeTaskRunner runner = bytecode_runner.load(std::memory_order_acquire)) {
            BytecodeTaskStart start{std::move(job.function), std::move(job.args), std::move(job.start_environment),
                                    job.capabilities,         job.captured_output, job.control->cancel_flag};
            return runner(start);
        }
    }
    Interpreter in = task_interpreter(job);
    if (job.function.is(ValueTag::AsyncFunction)) return run_async_body(in, job.function, job.args);
    return in.call_function(job.function, job.args);
}

// The first to take the sender decides what the promise receives.
void publish(TaskControl& control, PromiseOutcome outcome) {
    std::lock_guard lock(control.completion_mutex);
    if (!control.completion_sender) return;
    PromiseSender sender = std::move(*control.completion_sender);
    control.completion_sender.reset();
    add_runtime_counter(RuntimeCounter::TaskCompletionsPublished);
    sender.send(std::move(outcome));
}

void run_language_task(LanguageTaskJob& job) {
    add_runtime_counter(RuntimeCounter::TasksStarted);
    if (job.admitted_at && runtime_measurements_active()) {
        add_runtime_counter(RuntimeCounter::TaskQueueWallNs, elapsed_ns_since(*job.admitted_at));
    }
    if (job.control->is_cancelled()) return;  // the cancellation has published
    PromiseOutcome outcome;
    try {
        outcome = outcome_of(run_call(job));
    } catch (...) {
        outcome = PromiseOutcome::rejected("Language task panicked");
    }
    // The slot goes back before the outcome is seen, so a waiter that wakes
    // on it can start a new task at once.
    job.slot.release();
    publish(*job.control, std::move(outcome));
}

}  // namespace

bool TaskControl::cancel() {
    std::lock_guard lock(completion_mutex);
    if (!completion_sender) return false;
    PromiseSender sender = std::move(*completion_sender);
    completion_sender.reset();
    add_runtime_counter(RuntimeCounter::TaskCancellationsPublished);
    cancel_flag->store(true, std::memory_order_release);
    sender.send(PromiseOutcome::rejected(kCancelledOutcome));
    std::optional<BlockingJob> job;
    {
        std::lock_guard abort_lock(abort_mutex);
        job = std::move(abort_handle);
        abort_handle.reset();
    }
    if (job) job->abort();
    return true;
}

void set_bytecode_task_runner(BytecodeTaskRunner runner) { bytecode_runner.store(runner, std::memory_order_release); }

uint64_t live_language_tasks() { return live_tasks.load(std::memory_order_acquire); }

Result<TaskRef, std::string> create_task(Value function, std::vector<Value> args, Environment start_environment,
                                         const CapabilityFlags& capabilities, CapturedOutputHandle captured_output) {
    std::optional<TaskShape> shape = task_shape(function);
    if (!shape) return fail(std::string("Task requires an ordinary or async function"));
    if (args.size() != shape->params && !receiver_before_arguments(function, args)) {
        return fail(format_arity_error(Arity{shape->name, shape->params, shape->params}, args.size()));
    }
    std::optional<TaskSlot> slot = TaskSlot::admit();
    if (!slot) {
        add_runtime_counter(RuntimeCounter::TasksAdmissionRejected);
        return fail("Language task limit of " + std::to_string(kLanguageTaskLimit) + " reached");
    }
    add_runtime_counter(RuntimeCounter::TasksAdmitted);
    std::optional<std::chrono::steady_clock::time_point> admitted_at;
    if (runtime_measurements_active()) admitted_at = std::chrono::steady_clock::now();

    PromiseChannel channel = new_promise_channel();
    TaskRef control = TaskRef::make();
    control->promise = pending_promise_value(std::move(channel.receiver));
    control->completion_sender = std::move(channel.sender);

    auto job = std::make_shared<LanguageTaskJob>(LanguageTaskJob{std::move(function), std::move(args),
                                                                 std::move(start_environment), capabilities,
                                                                 std::move(captured_output), admitted_at, control,
                                                                 std::move(*slot)});
    BlockingJob queued = spawn_blocking(shared_runtime(), [job] { run_language_task(*job); });
    std::lock_guard lock(control->abort_mutex);
    control->abort_handle = std::move(queued);
    return control;
}

// A VM's embedded interpreter state forks the VM's own globals: its
// environment is only a copy taken when they were attached.
Result<TaskRef, std::string> spawn_task(Interpreter& interpreter, Value function, std::vector<Value> args) {
    SharedEnvironmentHandle globals = host_vm_globals(interpreter);
    if (!globals) globals = interpreter.shared_globals;
    Environment start = [&] {
        if (!globals) return interpreter.environment.fork();
        std::lock_guard lock(globals->mutex);
        return globals->environment.fork();
    }();
    return create_task(std::move(function), std::move(args), std::move(start), interpreter.capabilities,
                       interpreter.captured_output);
}

Value task_handle_value(TaskRef task) { return host_value(std::move(task)); }

// ---- the detached observer ---------------------------------------------------------------

namespace {

// Keeps the first 512 characters and turns the control characters (C0, DEL
// and C1) into spaces, so one report stays one line.
std::string sanitize_report(std::string_view message) {
    constexpr size_t kMaxChars = 512;
    std::string out;
    out.reserve(std::min(message.size(), kMaxChars * 4));
    size_t chars = 0;
    for (size_t i = 0; i < message.size() && chars < kMaxChars; ++chars) {
        unsigned char lead = static_cast<unsigned char>(message[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, message.size() - i);
        bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(message[i + 1]) <= 0x9F;
        if (lead < 0x20 || lead == 0x7F || c1) {
            out.push_back(' ');
        } else {
            out.append(message.substr(i, length));
        }
        i += length;
    }
    return out;
}

void report_detached_failure(std::string_view message) {
    uint64_t index = detached_failure_count.fetch_add(1, std::memory_order_acq_rel);
    std::optional<std::string> line = detached_failure_line(index, message);
    if (!line) return;
    std::fwrite(line->data(), 1, line->size(), stderr);
    std::fflush(stderr);
}

void observe_outcome(const SharedReceiver& receiver) {
    ReceivePoll poll = poll_receiver(receiver);
    if (poll.kind == ReceivePoll::Kind::Ready && !poll.outcome.error) return;
    if (poll.kind == ReceivePoll::Kind::Ready) return report_detached_failure(*poll.outcome.error);
    report_detached_failure("Detached task producer disappeared");
}

}  // namespace

std::optional<std::string> detached_failure_line(uint64_t index, std::string_view message) {
    if (index < kDetachedFailureReportLimit) return "Zorv detached task failed: " + sanitize_report(message) + "\n";
    if (index == kDetachedFailureReportLimit) {
        return std::string("Zorv detached task failure reporting limit reached; further failures suppressed\n");
    }
    return std::nullopt;
}

void spawn_on_shared_runtime(TaskRef task) {
    add_runtime_counter(RuntimeCounter::DetachedTasksObserved);
    const RuntimeHandle& runtime = shared_runtime();
    SharedReceiver receiver;
    {
        // A poisoned lock is not reported here; its data is used.
        auto& part = *task->promise.payload<PromiseObject>().receiver;
        std::lock_guard lock(part.mutex);
        if (part.content) receiver = *part.content;
    }
    if (!receiver.channel) {
        spawn_on_runtime(runtime, [] { report_detached_failure("Detached task producer disappeared"); });
        return;
    }
    // The observer holds the task until the outcome is in.
    when_receiver_settled(receiver, [runtime, receiver, task = std::move(task)] {
        spawn_on_runtime(runtime, [receiver, task] { observe_outcome(receiver); });
    });
}

}  // namespace zorv
