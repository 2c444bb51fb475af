#pragma once
// The process-wide async runtime (SHARED_RUNTIME), the runtime context each
// thread carries, and the blocking bridge through which synchronous code on
// any thread waits for a piece of async work. The runtime is built on first
// use and never shut down. No Asio type crosses this header.
//
// A piece of async work (AsyncWork) is started once on the waiting thread
// with the runtime it waits on; it arranges for its `done` callback to be
// called exactly once, from any thread. Its output goes into storage the
// caller owns (the caller stays blocked until `done`, so its stack frame is
// valid throughout).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "support/result.hpp"

namespace zorv {

// Whether blocking a thread that drives the runtime stalls it.
enum class RuntimeFlavour : uint8_t { CurrentThread, MultiThread };

struct AsyncRuntime;  // async_runtime.cpp
// A shared reference to a runtime; its flavour comes with it.
using RuntimeHandle = std::shared_ptr<AsyncRuntime>;

// Every thread the shared runtime starts has this stack.
inline constexpr size_t kRuntimeThreadStackBytes = 8 * 1024 * 1024;

// ---- runtimes ------------------------------------------------------------------

namespace async_runtime_detail {
extern std::atomic<bool> shared_built;
const RuntimeHandle& build_shared_runtime();
extern RuntimeHandle* shared_handle;
}  // namespace async_runtime_detail

// Whether SHARED_RUNTIME exists yet; one load.
inline bool shared_runtime_built() noexcept {
    return async_runtime_detail::shared_built.load(std::memory_order_acquire);
}

// SHARED_RUNTIME: one async worker thread, 8 MiB stacks, a blocking pool
// started on demand. Built by the first caller; every other caller waits for
// that and gets the same runtime. A runtime that cannot be built is fatal
// (an exception escapes to the thread's crash handler).
inline const RuntimeHandle& shared_runtime() {
    if (shared_runtime_built()) return *async_runtime_detail::shared_handle;
    return async_runtime_detail::build_shared_runtime();
}

struct RuntimeOptions {
    RuntimeFlavour flavour = RuntimeFlavour::MultiThread;
    size_t worker_threads = 1;  // a current-thread runtime starts none
    size_t stack_bytes = kRuntimeThreadStackBytes;
};

// A runtime of its own (for a driver that waits inside one); the message
// carries the system's error when a thread cannot be started.
Result<RuntimeHandle, std::string> build_runtime(const RuntimeOptions& options);

RuntimeFlavour runtime_flavour(const RuntimeHandle& runtime);

// ---- work on a runtime -------------------------------------------------------------

// Runs `task` on one of the runtime's worker threads and returns at once.
// The task must not block: it shares the worker with sockets and timers.
void spawn_on_runtime(const RuntimeHandle& runtime, std::function<void()> task);

struct BlockingJobState;  // async_runtime.cpp

// The abort handle of a job of a blocking pool.
class BlockingJob {
public:
    BlockingJob() = default;
    explicit BlockingJob(std::shared_ptr<BlockingJobState> state) : state_(std::move(state)) {}
    // Drops a job that has not started (its closure is destroyed at once) and
    // answers true; a running or finished job is left alone (false).
    bool abort() const;

private:
    std::shared_ptr<BlockingJobState> state_;
};

// Runs a synchronous closure on a thread of the runtime's blocking pool.
// On that thread the runtime is the current one, not entered, so the closure
// may wait through the bridge. An exception escaping the closure is dropped
// with the job; the pool thread survives.
BlockingJob spawn_blocking(const RuntimeHandle& runtime, std::function<void()> body);

namespace async_runtime_detail {
// Delivers exactly once: the job's answer, or `lost` when it is destroyed
// unused (the job threw, or the pool dropped it before it ran).
template <typename T>
class ReplyOnce {
public:
    ReplyOnce(T lost, std::function<void(T)> deliver) : lost_(std::move(lost)), deliver_(std::move(deliver)) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    ~ReplyOnce() {
        if (deliver_) send(std::move(lost_));
    }
    void send(T answer) {
        std::function<void(T)> deliver = std::move(deliver_);
        deliver_ = nullptr;
        deliver(std::move(answer));
    }

private:
    T lost_;
    std::function<void(T)> deliver_;
};
}  // namespace async_runtime_detail

// spawn_blocking whose caller always hears back: `deliver` gets the work's
// answer, or `lost` when the job never finished. Called on the pool thread.
template <typename T>
BlockingJob spawn_blocking_with_reply(const RuntimeHandle& runtime, std::function<T()> work, T lost,
                                      std::function<void(T)> deliver) {
    auto reply = std::make_shared<async_runtime_detail::ReplyOnce<T>>(std::move(lost), std::move(deliver));
    return spawn_blocking(runtime, [work = std::move(work), reply = std::move(reply)] { reply->send(work()); });
}

struct TimerState;  // async_runtime.cpp

class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    // A timer that has not fired yet never will.
    void cancel() const;

private:
    std::shared_ptr<TimerState> state_;
};

// Calls `on_fire` on a worker of the runtime once the monotonic clock reaches
// the deadline (at once for a deadline in the past).
Timer start_timer(const RuntimeHandle& runtime, std::chrono::steady_clock::time_point deadline,
                  std::function<void()> on_fire);

// Now plus `ms` milliseconds on the monotonic clock; the far future when the
// addition overflows.
std::chrono::steady_clock::time_point deadline_after_ms(uint64_t ms);

// ---- the thread's runtime context ----------------------------------------------------

enum class EnterState : uint8_t { NotEntered, Entered, EnteredBlockingAllowed };

// The runtime that is current on this thread, if any.
RuntimeHandle current_runtime_handle();
EnterState current_enter_state();

// While alive, this thread is entered in the runtime (blocking in place
// allowed): a driver that waits inside a runtime of its own holds one.
class RuntimeEntry {
public:
    explicit RuntimeEntry(RuntimeHandle runtime);
    ~RuntimeEntry();
    RuntimeEntry(const RuntimeEntry&) = delete;
    RuntimeEntry& operator=(const RuntimeEntry&) = delete;

private:
    RuntimeHandle saved_handle_;
    EnterState saved_state_;
    AsyncRuntime* saved_worker_;
};

// ---- the blocking bridge --------------------------------------------------------------

using AsyncDone = std::function<void()>;
using AsyncWork = std::function<void(const RuntimeHandle& runtime, AsyncDone done)>;

// Runs the work to completion from any thread and returns once it is done:
// waits on the calling thread when that is safe, hands a worker's duties to
// a replacement while its thread waits, and moves the wait to a short-lived
// thread when the caller drives a single-threaded runtime. No timeout.
void run_async_blocking(const AsyncWork& work);

// The plain waits: the work runs with the runtime current and this thread
// entered. Meant for threads that are not entered; an entered caller is
// moved to a short-lived thread instead of waiting nested.
void block_on_shared_runtime(const AsyncWork& work);
void block_on_with_handle(const RuntimeHandle& runtime, const AsyncWork& work);

// Runs synchronous work that must not see a runtime context: on this thread
// when it has none, otherwise on a short-lived thread joined before return.
void run_outside_runtime(const std::function<void()>& work);

// run_outside_runtime for work that answers: its answer, unchanged.
template <typename Work>
auto answer_outside_runtime(Work&& work) -> std::decay_t<decltype(work())> {
    std::optional<std::decay_t<decltype(work())>> answer;
    run_outside_runtime([&] { answer.emplace(work()); });
    return std::move(*answer);
}

}  // namespace zorv
