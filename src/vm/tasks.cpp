// Tasks, promises and channels in the VM: SpawnDetached, Await,
// MakePromise, the refused channel instructions, calls of async bytecode
// functions and the body of a bytecode task.
#include "vm/tasks.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/promises.hpp"
#include "interpreter/tasks.hpp"
#include "interpreter/value_copy.hpp"
#include "module/module_loader.hpp"
#include "vm/handlers.hpp"
#include "vm/suspension.hpp"
#include "vm/suspension_signal.hpp"

namespace zorv {

namespace {

bool debug_async() { return std::getenv("DEBUG_ASYNC") != nullptr; }

void trace_async(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// ---- Await ---------------------------------------------------------------------

// An await's result goes on the stack; a failure (a rejection, a closed
// channel, an empty cache, a lock error) is raised where the script can
// catch it.
Flow give_awaited(Vm& vm, Value result) {
    if (result.is(ValueTag::Error)) return vm.throw_value(std::move(result));
    vm.stack.push_back(std::move(result));
    return Flow::Next;
}

// Saves the execution so that the Await runs again when a round resumes
// it, and ends the run with the signal.
Flow suspend_at_await(Vm& vm, Value promise) {
    vm.stack.push_back(std::move(promise));
    if (vm.ip > 0) vm.ip -= 1;
    uint64_t id;
    if (vm.pending_suspension) {
        id = *vm.pending_suspension;
        vm.park_context(id);
    } else {
        id = vm.suspend_current_context();
    }
    return vm.abort_with(suspension_signal(id));
}

std::string outcome_trace(const ReceivePoll& poll) {
    if (poll.kind == ReceivePoll::Kind::Closed) return "Err (channel closed)";
    if (poll.outcome.is_error()) return "Ok(Err(" + *poll.outcome.error + "))";
    std::string text;
    if (!poll.outcome.value.debug_text(text)) text = "value";
    return "Ok(Ok(" + text + "))";
}

// Waits on the thread through the bridge, which knows how to wait from
// whatever thread the VM runs on (a runner thread, a task's pool thread).
ReceivePoll wait_blocking(const SharedReceiver& receiver) {
    bool trace = debug_async();
    if (trace) trace_async("VM Await: about to block_on receiver");
    ReceivePoll poll = wait_for_receiver(receiver);
    if (trace) {
        if (poll.kind == ReceivePoll::Kind::Ready && poll.outcome.is_error()) {
            trace_async("VM Await: Promise rejected: " + *poll.outcome.error);
        }
        trace_async("VM Await: block_on completed with result: " + outcome_trace(poll));
    }
    return poll;
}

}  // namespace

Flow op_await(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in Await");
    if (!vm.stack.back().is(ValueTag::Promise)) return Flow::Next;
    Value promise = std::move(vm.stack.back());
    vm.stack.pop_back();
    // Nested loops (a native's callback) cannot be saved: the C++ frames of
    // their callers are not part of the execution, so they wait in place.
    if (vm.suspend_allowed && !vm.nested_run) {
        std::optional<Value> ready = try_await_promise(promise, kVmAwaitLocks, nullptr);
        if (ready) return give_awaited(vm, std::move(*ready));
        return suspend_at_await(vm, std::move(promise));
    }
    return give_awaited(vm, await_promise(promise, wait_blocking, kVmAwaitLocks, nullptr));
}

Flow op_make_promise(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in MakePromise");
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    vm.stack.push_back(resolved_promise_value(PromiseOutcome::resolved(std::move(value))));
    return Flow::Next;
}

// ---- tasks -----------------------------------------------------------------------

namespace {

// A task's call of a bytecode function, run on the pool thread by a VM of
// its own: the task's globals, grants, output sink and cancel flag; awaits
// wait in place, and the first async call runs its body here.
Value run_bytecode_task(BytecodeTaskStart& start) {
    Vm vm(start.capabilities);
    vm.globals = std::make_shared<SharedEnvironment>();
    vm.globals->environment = std::move(start.start_environment);
    vm.interp.attach_shared_globals(vm.globals);
    ensure_module_loader(vm.interp)->set_capabilities(start.capabilities);
    vm.interp.captured_output = std::move(start.captured_output);
    vm.interp.cancel_flag = std::move(start.cancel_flag);
    vm.run_next_async_call_in_place = true;
    vm.suspend_allowed = false;
    auto chunk = std::make_shared<BytecodeChunk>();
    chunk->emit(Instruction(Opcode::Call, static_cast<uint32_t>(start.args.size())));
    chunk->emit(Instruction(Opcode::Return));
    vm.install_chunk(vm.runtime_for(chunk));
    vm.ip = 0;
    for (Value& arg : start.args) vm.stack.push_back(std::move(arg));
    vm.stack.push_back(std::move(start.function));
    vm.resume_in_place = true;
    VmResult result = vm.execute(chunk);
    if (!result) return value_error(std::move(result).error());
    return std::move(*result);
}

}  // namespace

void install_bytecode_task_runner() {
    static std::once_flag once;
    std::call_once(once, [] { set_bytecode_task_runner(&run_bytecode_task); });
}

std::optional<std::string> start_async_call(Vm& vm, Value callee, std::vector<Value> args) {
    install_bytecode_task_runner();
    Environment start;
    {
        std::lock_guard lock(vm.globals->mutex);
        start = vm.globals->environment.fork();
    }
    auto task = create_task(std::move(callee), std::move(args), std::move(start), vm.interp.capabilities,
                            vm.interp.captured_output);
    if (!task) return std::move(task).error();
    vm.stack.push_back((*task)->promise);
    return std::nullopt;
}

namespace {

std::string not_transferable(std::string_view name) {
    return "Spawn capture '" + std::string(name) +
           "' is not transferable; channels, closures, promises, generators and host handles require an explicit "
           "sharing contract";
}

// A transferable copy: nothing of the source is shared with the task.
std::optional<Value> transfer(const Value& value) {
    uint64_t budget = kSendableBudget;
    std::optional<SendableValue> sendable = value_to_sendable(value, 0, budget);
    if (!sendable) return std::nullopt;
    return value_from_sendable(std::move(*sendable));
}

// The function with each captured variable copied into a cell of its own.
Result<Value, std::string> detach_captures(const BytecodeFunction& function) {
    CaptureMap cells;
    cells.reserve(function.captures.size());
    for (const auto& entry : function.captures) {
        std::optional<Value> copy;
        {
            std::lock_guard lock(entry.value->mutex);
            copy = transfer(entry.value->value);
        }
        if (!copy) return fail(not_transferable(entry.key));
        cells.insert_or_assign(entry.key, CaptureCellRef::make(std::move(*copy)));
    }
    return value_bytecode_function(function.chunk, std::move(cells), function.capture_kinds);
}

bool names_a_global(Opcode op) {
    return op == Opcode::LoadVar || op == Opcode::LoadGlobal || op == Opcode::StoreVar ||
           op == Opcode::StoreGlobal || op == Opcode::EnsureMutableGlobalForMutation;
}

// The task's environment: the builtins, and a copy of every global the
// function or its nested functions name, as it is now.
Result<Environment, std::string> spawn_environment(Vm& vm, const BytecodeChunk& root) {
    Interpreter fresh(vm.interp.capabilities);
    Environment env = std::move(fresh.environment);
    const Environment& globals = vm.globals->environment;
    std::vector<const BytecodeChunk*> work{&root};
    while (!work.empty()) {
        const BytecodeChunk* chunk = work.back();
        work.pop_back();
        for (const Instruction& ins : chunk->instructions) {
            if (!names_a_global(ins.op) || ins.a >= chunk->names.size()) continue;
            const std::string& name = chunk->names[ins.a]->text;
            if (chunk->lexical_self && *chunk->lexical_self == name) continue;
            const Binding* binding = globals.find_binding(name);
            if (!binding) continue;
            std::optional<Value> copy = transfer(binding->value);
            if (!copy) return fail(not_transferable(name));
            env.define(name, std::move(*copy), binding->kind);
        }
        for (const Constant& constant : chunk->constants) {
            if (const BytecodeChunk* nested = constant.chunk()) work.push_back(nested);
        }
    }
    return env;
}

// The task of a spawn, or the message to raise.
Result<TaskRef, std::string> spawn_task_of(Vm& vm, const Value& spawned) {
    if (!spawned.is(ValueTag::BytecodeFunction)) return fail(std::string("Spawn requires a bytecode callable"));
    const auto& function = spawned.payload<BytecodeFunction>();
    auto copy = detach_captures(function);
    if (!copy) return fail(std::move(copy).error());
    auto env = spawn_environment(vm, *function.chunk);
    if (!env) return fail(std::move(env).error());
    install_bytecode_task_runner();
    return create_task(std::move(*copy), {}, std::move(*env), vm.interp.capabilities, vm.interp.captured_output);
}

}  // namespace

// The globals stay locked while the task's copies are taken, so the task
// sees them as of one moment.
Flow op_spawn_detached(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in SpawnDetached");
    Value spawned = std::move(vm.stack.back());
    vm.stack.pop_back();
    Result<TaskRef, std::string> task = [&] {
        std::lock_guard lock(vm.globals->mutex);
        return spawn_task_of(vm, spawned);
    }();
    if (!task) return vm.throw_message(std::move(task).error());
    spawn_on_shared_runtime(std::move(*task));
    return Flow::Next;
}

// ---- channels --------------------------------------------------------------------

namespace {

Flow channels_refused(Vm& vm) { return vm.end_with("Channel operations not yet implemented in VM"); }

}  // namespace

Flow op_make_channel(Vm& vm, const Instruction&) { return channels_refused(vm); }
Flow op_channel_send(Vm& vm, const Instruction&) { return channels_refused(vm); }
Flow op_channel_recv(Vm& vm, const Instruction&) { return channels_refused(vm); }

}  // namespace zorv
