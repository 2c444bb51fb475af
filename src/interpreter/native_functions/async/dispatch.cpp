// The async family's handler: name recognition by length, then the group
// that owns the name.
#include <mutex>

#include "interpreter/async_runtime.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "vm/interpreter_bridge.hpp"

namespace zorv {

namespace {

// One switch on the length, then fixed comparisons: the handler is asked
// first for every builtin call.
std::optional<AsyncNative> recognise(std::string_view name) {
    using A = AsyncNative;
    // Each case compares only the names of that exact length, so "par_each" with its 8 characters
    // costs one string comparison. A name placed under the wrong length would never match, and a
    // known length with an unknown name breaks out to the empty result below.
    switch (name.size()) {
        case 7:
            if (name == "par_map") return A::ParallelMap;
            break;
        case 8:
            if (name == "par_each") return A::ParEach;
            break;
        case 9:
            // The spellings await_all, Promise.all and promise_all share one enumerator, so the
            // group behind it cannot tell which one the script used.
            if (name == "await_all") return A::PromiseAll;
            break;
        case 10:
            if (name == "spawn_task") return A::SpawnTask;
            if (name == "await_task") return A::AwaitTask;
            break;
        case 11:
            if (name == "Promise.all") return A::PromiseAll;
            if (name == "promise_all") return A::PromiseAll;
            if (name == "async_sleep") return A::AsyncSleep;
            if (name == "cancel_task") return A::CancelTask;
            break;
        case 12:
            if (name == "parallel_map") return A::ParallelMap;
            if (name == "promise_wait") return A::PromiseWait;
            break;
        case 13:
            if (name == "async_timeout") return A::AsyncTimeout;
            break;
        case 14:
            if (name == "async_http_get") return A::AsyncHttpGet;
            break;
        case 15:
            if (name == "async_read_file") return A::AsyncReadFile;
            if (name == "async_http_post") return A::AsyncHttpPost;
            break;
        case 16:
            if (name == "async_read_files") return A::AsyncReadFiles;
            if (name == "async_write_file") return A::AsyncWriteFile;
            break;
        case 17:
            if (name == "async_write_files") return A::AsyncWriteFiles;
            break;
        case 18:
            if (name == "get_task_pool_size") return A::GetTaskPoolSize;
            if (name == "set_task_pool_size") return A::SetTaskPoolSize;
            break;
        case 26:
            if (name == "ssg_render_and_write_pages") return A::SsgRenderAndWritePages;
            break;
        case 31:
            if (name == "ssg_read_render_and_write_pages") return A::SsgReadRenderAndWritePages;
            break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace

// An unknown name is handed back as not handled rather than as a failure. Arguments are passed on
// unchecked, since each group words its own arity and type errors. Groups that own several names
// also get the enumerator and switch on it again.
NativeOutcome call_async_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    std::optional<AsyncNative> which = recognise(name);
    if (!which) return native_not_handled();
    using A = AsyncNative;
    switch (*which) {
        case A::ParallelMap:
        case A::ParEach: return call_parallel_map_native(context, *which, args);
        case A::PromiseAll: return call_promise_all_native(context, args);
        case A::AsyncReadFile:
        case A::AsyncReadFiles:
        case A::AsyncWriteFile:
        case A::AsyncWriteFiles: return call_async_file_native(context, *which, args);
        case A::AsyncHttpGet:
        case A::AsyncHttpPost: return call_async_http_native(context, *which, args);
        case A::AsyncSleep:
        case A::AsyncTimeout:
        case A::PromiseWait: return call_async_promise_native(context, *which, args);
        case A::SpawnTask:
        case A::AwaitTask:
        case A::CancelTask:
        case A::GetTaskPoolSize:
        case A::SetTaskPoolSize: return call_async_task_native(context, *which, args);
        case A::SsgRenderAndWritePages:
        case A::SsgReadRenderAndWritePages: return call_ssg_native(context, *which, args);
    }
    // The switch has no default, which lets a compiler warn when a new enumerator has no group.
    // This line is the answer for a value that no case matches.
    return native_not_handled();
}

// ---- shared by the groups -------------------------------------------------------------

NativeOutcome async_arity_failure(std::string_view fixed, size_t count) {
    // The count goes at the very end, so `fixed` must stop right before the number:
    // "async_read_file() expects 1 argument (path), got " with 3 arguments ends in "got 3".
    return native_failure(std::string(fixed) + std::to_string(count));
}

// Without an interpreter in the context the size is 256; otherwise it is the interpreter's current
// setting, read anew at each call.
int64_t caller_task_pool_size(const NativeContext& context) {
    if (!context.interpreter) return 256;
    return static_cast<int64_t>(context.interpreter->task_pool_size);
}

// An absent argument takes the caller's task pool size. A given one must be an integer of at least
// 1, because callers such as start_batch cast the limit to an unsigned type, where -1 would become
// a huge number. Errors carry the `canonical` name passed in.
Result<int64_t, std::string> concurrency_limit_argument(const NativeContext& context, std::string_view canonical,
                                                        std::span<const Value> args, size_t index) {
    if (index >= args.size()) return caller_task_pool_size(context);
    const Value& limit = args[index];
    if (!limit.is(ValueTag::Int)) {
        return fail(std::string(canonical) + "() optional concurrency_limit must be an integer");
    }
    if (limit.as_int() <= 0) {
        return fail(std::string(canonical) + "() concurrency_limit must be > 0, got " + std::to_string(limit.as_int()));
    }
    return limit.as_int();
}

// Dictionaries come under two tags, so a test for Dict alone would refuse FixedDict values.
bool is_plain_dict(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

Value start_and_return(std::function<void(PromiseSender)> work) {
    PromiseChannel channel = new_promise_channel();
    Value promise = pending_promise_value(std::move(channel.receiver));
    auto sender = std::make_shared<PromiseSender>(std::move(channel.sender));
    // The closure holds the sender through a shared pointer, so copying the closure does not copy
    // the sender, and the const call operator can still move out of it. That move means the task
    // body must run only once.
    spawn_on_runtime(shared_runtime(), [work = std::move(work), sender] { work(std::move(*sender)); });
    return promise;
}

// The host VM's globals take precedence over the interpreter's own environment. With no
// interpreter the result is a default-constructed environment.
Environment caller_environment_copy(const NativeContext& context) {
    if (!context.interpreter) return Environment();
    if (std::shared_ptr<SharedEnvironment> globals = host_vm_globals(*context.interpreter)) {
        // The returned clone is built before the guard is destroyed, so the whole copy happens
        // under the globals' lock.
        std::lock_guard lock(globals->mutex);
        return globals->environment.clone();
    }
    return context.interpreter->environment.clone();
}

}  // namespace zorv
