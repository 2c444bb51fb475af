#pragma once
// Language tasks: one Zorv function run to its end in a fresh interpreter or
// virtual machine, as one job of the shared runtime's blocking pool, its
// outcome delivered through the task's promise. At most 16 are live at a
// time; cancellation is cooperative (a flag the task's runtime checks).
// Tasks that nobody holds a handle to get an observer that reports their
// failures on standard error.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/async_runtime.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/promises.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kLanguageTaskLimit = 16;
// At most this many detached failures are reported per process.
inline constexpr uint64_t kDetachedFailureReportLimit = 16;

// The record behind a TaskHandle, shared by the handles, the task's job and
// its observer. Lock order: completion_mutex before abort_mutex.
struct TaskControl final : TaskObject {
    std::mutex completion_mutex;
    std::optional<PromiseSender> completion_sender;  // guarded; taken by the first to publish
    std::mutex abort_mutex;
    std::optional<BlockingJob> abort_handle;  // guarded; filled once the job is queued

    // Settles the promise with the cancellation error, sets the flag and
    // drops the job if it has not started; false when the task had already
    // published (finished, or cancelled before).
    bool cancel();
};
using TaskRef = Ref<TaskControl>;

// What the body of a bytecode task gets; the virtual machine side runs it.
struct BytecodeTaskStart {
    Value function;
    std::vector<Value> args;
    Environment start_environment;
    CapabilityFlags capabilities;
    CapturedOutputHandle captured_output;
    CancelFlag cancel_flag;
};

// Runs a bytecode task's call on the calling pool thread: its value, or an
// Error/ErrorObject value.
using BytecodeTaskRunner = Value (*)(BytecodeTaskStart& start);

// Installed by the virtual machine. Until then a bytecode task runs through
// an interpreter's call of the function.
void set_bytecode_task_runner(BytecodeTaskRunner runner);

// Checks the function (a Function, an AsyncFunction or a non-generator
// BytecodeFunction) and the argument count, admits the task and queues its
// job; never waits for it. Messages: "Task requires an ordinary or async
// function", "{name} expects {n} arguments, got {k}", "Language task limit
// of 16 reached".
Result<TaskRef, std::string> create_task(Value function, std::vector<Value> args, Environment start_environment,
                                         const CapabilityFlags& capabilities, CapturedOutputHandle captured_output);

// create_task from an interpreter state: the start environment is a fork of
// its shared task globals when it has them, else of its own environment.
Result<TaskRef, std::string> spawn_task(Interpreter& interpreter, Value function, std::vector<Value> args);

// Starts the detached observer of a task (for the tasks nobody awaits): a
// failure is written to standard error, the first 16 per process.
void spawn_on_shared_runtime(TaskRef task);

Value task_handle_value(TaskRef task);

// The number of admitted tasks not yet ended.
uint64_t live_language_tasks();

// The line (with its newline) that reports detached failure number `index`
// (counting from 0), or nothing past the notice that ends the reports.
std::optional<std::string> detached_failure_line(uint64_t index, std::string_view message);

}  // namespace zorv
