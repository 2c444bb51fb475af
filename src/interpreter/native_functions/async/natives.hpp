#pragma once
// The async family: its names, the handler the native call entry tries
// first, and what the family's groups share (the concurrency_limit rule,
// start-and-return, the caller's task pool size and environment).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/environment.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/promises.hpp"
#include "support/result.hpp"

namespace zorv {

// The family's names after the alternative spellings are merged
// (par_map is parallel_map; promise_all and await_all are Promise.all).
enum class AsyncNative : uint8_t {
    ParallelMap,
    ParEach,
    PromiseAll,
    AsyncReadFile,
    AsyncReadFiles,
    AsyncWriteFile,
    AsyncWriteFiles,
    AsyncHttpGet,
    AsyncHttpPost,
    AsyncSleep,
    AsyncTimeout,
    PromiseWait,
    SpawnTask,
    AwaitTask,
    CancelTask,
    GetTaskPoolSize,
    SetTaskPoolSize,
    SsgRenderAndWritePages,
    SsgReadRenderAndWritePages,
};

// The handler of the family; every other name is declined without an
// allocation.
NativeOutcome call_async_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// ---- the groups (one file each) ------------------------------------------------------

// async_sleep, async_timeout, promise_wait
NativeOutcome call_async_promise_native(NativeContext& context, AsyncNative which, std::span<const Value> args);
// spawn_task, await_task, cancel_task, get_task_pool_size, set_task_pool_size
NativeOutcome call_async_task_native(NativeContext& context, AsyncNative which, std::span<const Value> args);
// Promise.all
NativeOutcome call_promise_all_native(NativeContext& context, std::span<const Value> args);
// async_http_get, async_http_post
NativeOutcome call_async_http_native(NativeContext& context, AsyncNative which, std::span<const Value> args);
// parallel_map, par_each
NativeOutcome call_parallel_map_native(NativeContext& context, AsyncNative which, std::span<const Value> args);
// async_read_file(s), async_write_file(s)
NativeOutcome call_async_file_native(NativeContext& context, AsyncNative which, std::span<const Value> args);
// ssg_render_and_write_pages, ssg_read_render_and_write_pages
NativeOutcome call_ssg_native(NativeContext& context, AsyncNative which, std::span<const Value> args);

// ---- shared by the groups -------------------------------------------------------------

// "{fixed}{count}": the family's arity texts end with the count received.
NativeOutcome async_arity_failure(std::string_view fixed, size_t count);

// The calling interpreter state's task pool size (256 when the caller has
// no interpreter state).
int64_t caller_task_pool_size(const NativeContext& context);

// The optional concurrency_limit at `index`: absent gives the caller's task
// pool size; else an Int above 0. `canonical` names the native in the
// messages ("{canonical}() optional concurrency_limit must be an integer",
// "{canonical}() concurrency_limit must be > 0, got {value}").
Result<int64_t, std::string> concurrency_limit_argument(const NativeContext& context, std::string_view canonical,
                                                        std::span<const Value> args, size_t index);

// Where the family accepts a Dict it also accepts the VM's FixedDict (the
// VM's form of a string-keyed dict literal).
bool is_plain_dict(const Value& value);

// Start-and-return: a fresh channel, `work` spawned on the shared runtime
// with its sending end (detached), and the pending promise returned.
Value start_and_return(std::function<void(PromiseSender)> work);

// A copy of the caller's globals as mapper jobs and tasks start from: the
// VM's globals when the caller is a VM's embedded interpreter state, else
// the interpreter's own environment.
Environment caller_environment_copy(const NativeContext& context);

}  // namespace zorv
