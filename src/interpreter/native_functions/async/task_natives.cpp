// spawn_task, await_task, cancel_task and the task pool size of the
// calling interpreter state.
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/tasks.hpp"
#include "vm/tasks.hpp"

namespace zorv {

namespace {

// The function kind is the task's own check; a caller without an
// interpreter state starts from empty globals.
NativeOutcome spawn_task_native(NativeContext& context, std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("spawn_task() expects 1 argument (function), got ", args.size());
    Value function = args[0];
    if (function.is(ValueTag::BytecodeFunction)) install_bytecode_task_runner();
    Result<TaskRef, std::string> task =
        context.interpreter ? spawn_task(*context.interpreter, std::move(function), {})
                            : create_task(std::move(function), {}, Environment(), context.capabilities,
                                          context.captured_output);
    if (!task) return native_failure(std::move(task).error());
    return task_handle_value(std::move(*task));
}

NativeOutcome await_task_native(std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("await_task() expects 1 argument (task handle), got ", args.size());
    if (!args[0].is(ValueTag::TaskHandle)) return native_failure("await_task() requires a TaskHandle argument");
    return args[0].payload<TaskObject>().promise;
}

NativeOutcome cancel_task_native(std::span<const Value> args) {
    if (args.size() != 1) {
        return async_arity_failure("cancel_task() expects 1 argument (task handle), got ", args.size());
    }
    if (!args[0].is(ValueTag::TaskHandle)) return native_failure("cancel_task() requires a TaskHandle argument");
    // Every TaskHandle payload is a TaskControl; cancelling changes only its
    // guarded parts.
    auto* control = static_cast<TaskControl*>(args[0].object());
    return Value::from_bool(control->cancel());
}

NativeOutcome get_task_pool_size_native(const NativeContext& context, std::span<const Value> args) {
    if (!args.empty()) return async_arity_failure("get_task_pool_size() expects 0 arguments, got ", args.size());
    return Value::from_int(caller_task_pool_size(context));
}

// Only the default limit of later batch calls changes: no thread is
// started here, and the pools keep their own caps.
NativeOutcome set_task_pool_size_native(NativeContext& context, std::span<const Value> args) {
    if (args.size() != 1) {
        return async_arity_failure("set_task_pool_size() expects 1 argument (size), got ", args.size());
    }
    if (!args[0].is(ValueTag::Int)) return native_failure("set_task_pool_size() requires an integer size argument");
    int64_t size = args[0].as_int();
    if (size <= 0) return native_failure("set_task_pool_size() size must be > 0, got " + std::to_string(size));
    int64_t previous = caller_task_pool_size(context);
    if (context.interpreter) context.interpreter->task_pool_size = static_cast<uint64_t>(size);
    return Value::from_int(previous);
}

}  // namespace

NativeOutcome call_async_task_native(NativeContext& context, AsyncNative which, std::span<const Value> args) {
    switch (which) {
        case AsyncNative::SpawnTask: return spawn_task_native(context, args);
        case AsyncNative::AwaitTask: return await_task_native(args);
        case AsyncNative::CancelTask: return cancel_task_native(args);
        case AsyncNative::GetTaskPoolSize: return get_task_pool_size_native(context, args);
        case AsyncNative::SetTaskPoolSize: return set_task_pool_size_native(context, args);
        default: return native_not_handled();
    }
}

}  // namespace zorv
