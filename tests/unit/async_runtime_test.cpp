/*
 * Exercises waiting for asynchronous work from the different kinds of thread that may ask for it:
 * a plain thread, one that has entered a runtime, a single-threaded runtime's caller, a pool
 * thread and a worker. The work is mostly a timer that stores a number and then signals
 * completion, so a wait that returned early would show the old zero. Cancelling timers, aborting
 * jobs and computing deadlines are checked separately.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "interpreter/async_runtime.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

// Work that finishes on a timer of the runtime it waits on.
AsyncWork timer_work(std::chrono::milliseconds delay, int& out, int value) {
    // The result is captured by reference, so the caller's variable has to outlive the timer. The
    // value is stored before done(), since done() is what lets the waiter go on and read it.
    return [delay, &out, value](const RuntimeHandle& runtime, AsyncDone done) {
        start_timer(runtime, std::chrono::steady_clock::now() + delay, [&out, value, done] {
            out = value;
            done();
        });
    };
}

TEST(AsyncRuntime, SharedRuntimeIsBuiltOnce) {
    std::promise<const AsyncRuntime*> first;
    // Two threads may ask for the runtime at the same moment, and both must get the same pointer.
    std::thread other([&] { first.set_value(shared_runtime().get()); });
    const AsyncRuntime* mine = shared_runtime().get();
    other.join();
    EXPECT_EQ(first.get_future().get(), mine);
    EXPECT_TRUE(shared_runtime_built());
}

TEST(AsyncRuntime, PlainThreadWaitsOnItself) {
    int out = 0;
    run_async_blocking(timer_work(5ms, out, 7));
    EXPECT_EQ(out, 7);
    EXPECT_FALSE(current_runtime_handle());
}

TEST(AsyncRuntime, EnteredCallerLeavesAndReenters) {
    auto runtime = build_runtime(RuntimeOptions{});
    ASSERT_TRUE(runtime.ok());
    RuntimeEntry entry(*runtime);
    int out = 0;
    run_async_blocking(timer_work(2ms, out, 3));
    EXPECT_EQ(out, 3);
    // The wait must put back what it left: the enter state and the current handle are the same as
    // before it.
    EXPECT_EQ(current_enter_state(), EnterState::EnteredBlockingAllowed);
    EXPECT_EQ(current_runtime_handle(), *runtime);
}

TEST(AsyncRuntime, SingleThreadedCallerWaitsOnAScopedThread) {
    auto runtime = build_runtime(RuntimeOptions{RuntimeFlavour::CurrentThread, 0, kRuntimeThreadStackBytes});
    ASSERT_TRUE(runtime.ok());
    RuntimeEntry entry(*runtime);
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id waiter;
    int out = 0;
    run_async_blocking([&](const RuntimeHandle& r, AsyncDone done) {
        // The work is started on the thread that does the waiting, so recording the id here shows
        // that it is not the caller.
        waiter = std::this_thread::get_id();
        timer_work(1ms, out, 5)(r, std::move(done));
    });
    EXPECT_EQ(out, 5);
    EXPECT_NE(waiter, caller);
    // A failure of the work arrives on the caller's thread unchanged.
    EXPECT_THROW(run_async_blocking([](const RuntimeHandle&, AsyncDone) { throw std::out_of_range("work"); }),
                 std::out_of_range);
}

TEST(AsyncRuntime, PoolThreadAndWorkerThreadWaits) {
    const RuntimeHandle& shared = shared_runtime();
    std::promise<int> from_pool;
    spawn_blocking(shared, [&] {
        int out = 0;
        run_async_blocking(timer_work(2ms, out, 11));
        from_pool.set_value(out);
    });
    EXPECT_EQ(from_pool.get_future().get(), 11);

    // The worker's wait needs the runtime's timers, which a replacement drives.
    std::promise<int> from_worker;
    spawn_on_runtime(shared, [&] {
        int out = 0;
        run_async_blocking(timer_work(2ms, out, 13));
        from_worker.set_value(out);
    });
    auto result = from_worker.get_future();
    // A bounded wait turns a stuck worker into a failed assertion after five seconds.
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), 13);
}

TEST(AsyncRuntime, CancelledTimerNeverFires) {
    std::atomic<bool> fired{false};
    Timer timer = start_timer(shared_runtime(), std::chrono::steady_clock::now() + 30ms, [&] { fired = true; });
    timer.cancel();
    // Sleeps to twice the timer's delay, so a timer that was still armed would have fired.
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(fired);
}

TEST(AsyncRuntime, FinishedJobCannotBeAborted) {
    std::promise<void> ran;
    BlockingJob job = spawn_blocking(shared_runtime(), [&] { ran.set_value(); });
    ran.get_future().wait();
    // The promise is set from inside the job, so the pause gives the pool thread time to return
    // from it.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(job.abort());
}

TEST(AsyncRuntime, DeadlinesSaturate) {
    // Adding this many milliseconds to the clock would overflow, so the deadline is held at the
    // largest time point.
    EXPECT_EQ(deadline_after_ms(UINT64_MAX), std::chrono::steady_clock::time_point::max());
    auto soon = deadline_after_ms(1500);
    EXPECT_GT(soon, std::chrono::steady_clock::now() + 1400ms);
}

}  // namespace
}  // namespace zorv
