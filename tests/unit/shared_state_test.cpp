#include "interpreter/native_functions/shared_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <vector>
#include <stdexcept>

#include "interpreter/mod.hpp"

namespace zorv {
namespace {

// A holder that unwinds with the lock held, as a thread stopped by a fault.
void fail_while_holding(PoisonableMutex& mutex) {
    try {
        SharedStateGuard guard(mutex);
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
}

TEST(SharedStateLocks, UnwindingHolderPoisonsForGood) {
    PoisonableMutex mutex;
    {
        auto first = lock_shared_state(mutex, "shared_get.value");
        ASSERT_TRUE(first);
    }
    EXPECT_FALSE(mutex.poisoned);
    fail_while_holding(mutex);
    for (int i = 0; i < 2; ++i) {
        auto again = lock_shared_state(mutex, "shared_get.value");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "shared_get.value: shared state lock poisoned");
    }
    EXPECT_TRUE(mutex.mutex.try_lock());  // a refused lock is released at once
    mutex.mutex.unlock();
}

// Already unwinding when the lock was taken: releasing it is no new fault.
struct LocksWhileUnwinding {
    PoisonableMutex& mutex;
    ~LocksWhileUnwinding() { SharedStateGuard guard(mutex); }
};

TEST(SharedStateLocks, GuardTakenDuringUnwindDoesNotPoison) {
    PoisonableMutex mutex;
    try {
        LocksWhileUnwinding locker{mutex};
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.poisoned);
}

// Poisons the process-wide store, then asks a native: 0 when it refuses by name.
int poisoned_store_answer() {
    try {
        auto held = lock_shared_store("shared_set");
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output;
    NativeContext context{capabilities, output};
    Value key = value_string_from_str("k");
    NativeOutcome has = call_shared_state_native(context, "shared_has", std::span<const Value>(&key, 1));
    bool refused = has && has->is(ValueTag::Error) && has->text() == "shared_has: shared state lock poisoned";
    return refused ? 0 : 1;
}

// The store is process-wide, so poison it only in a child process.
TEST(SharedStateLocks, PoisonedStoreFailsEveryNative) {
    EXPECT_EXIT(std::exit(poisoned_store_answer()), ::testing::ExitedWithCode(0), "");
}

TEST(SharedStateLocks, ValueDebugText) {
    EXPECT_EQ(value_debug_text(value_string_from_str("x")), "String(\"x\")");
}

// Doubles its element, refuses element 2 and faults on element 3.
MapJobOutcome double_or_refuse(ParallelMapJob& job) {
    if (job.index == 3) throw std::runtime_error("boom");
    if (job.index == 2) return MapJobOutcome{job.index, fail(std::string("refused"))};
    EXPECT_EQ(job.mapper.as_int(), 7);
    EXPECT_EQ(job.capabilities.allow[0], 0);
    return MapJobOutcome{job.index, Value::from_int(job.element.as_int() * 2)};
}

TEST(SharedStateParallelMapJobs, EachJobMapsItsOwnElement) {
    Environment environment;
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    capabilities.allow[0] = 0;
    ParallelMapJobContext context{Value::from_int(7), environment, capabilities};
    std::vector<MapJobHandle> jobs;
    for (size_t i = 0; i < 4; ++i) jobs.push_back(spawn_parallel_map_job(context, i, Value::from_int(10 + i), double_or_refuse));
    context.mapper = Value::from_int(8);  // too late to reach the jobs

    for (size_t i = 0; i < 2; ++i) {
        auto settled = jobs[i].wait();
        ASSERT_TRUE(settled) << settled.error();
        EXPECT_EQ(settled->index, i);
        ASSERT_TRUE(settled->result);
        EXPECT_EQ(settled->result->as_int(), static_cast<int64_t>(20 + 2 * i));
    }
    auto refused = jobs[2].wait();
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->result);
    EXPECT_EQ(refused->result.error(), "refused");
    auto faulted = jobs[3].wait();
    ASSERT_FALSE(faulted);
    EXPECT_EQ(faulted.error(), "job panicked: boom");

    std::promise<size_t> late;  // a settled job answers a new waiter at once
    jobs[0].on_settled([&](const Result<MapJobOutcome, std::string>& s) { late.set_value(s->index); });
    EXPECT_EQ(late.get_future().get(), 0u);
}

}  // namespace
}  // namespace zorv
