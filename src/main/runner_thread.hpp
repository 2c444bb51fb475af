#pragma once
// Named threads with large stacks for the command runner and the script
// runners, joined before their starter goes on.
#include <cstddef>
#include <functional>

#include "support/result.hpp"

namespace zorv {

inline constexpr size_t RUNNER_STACK_BYTES = 64 * 1024 * 1024;

enum class ThreadEnd { Returned, Crashed };

// Runs `body` on a new thread called `name` with `stack_bytes` of stack and
// waits for it. An exception escaping the body is the thread's crash: its
// message is printed on stderr where it happened. Fails with the system's
// error number when the thread cannot be started.
Result<ThreadEnd, int> run_on_named_thread(const char* name, size_t stack_bytes, std::function<void()> body);

// The same on the calling thread, which must itself be a runner with its
// large stack: the thread takes `name` while the body runs and a crash is
// reported under it. No thread ends, so the allocator never tears down the
// heaps of one whose process is about to exit anyway.
ThreadEnd run_as_named_runner(const char* name, std::function<void()> body);

}  // namespace zorv
