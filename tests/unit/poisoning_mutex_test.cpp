// The poison mark: set by a holder that unwinds with the lock, never by a
// holder that releases normally or that was already unwinding when it locked.
#include "support/poisoning_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "interpreter/channels.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"

using namespace zorv;

namespace {

void fail_while_holding(PoisoningMutex& mutex) {
    try {
        PoisoningGuard guard(mutex);
        throw std::runtime_error("midway");
    } catch (const std::runtime_error&) {
    }
}

// Locks and releases inside a destructor that runs during unwinding.
struct LocksWhileUnwinding {
    PoisoningMutex& mutex;
    ~LocksWhileUnwinding() { PoisoningGuard guard(mutex); }
};

}  // namespace

TEST(PoisoningMutex, MarksOnlyAHolderThatFailed) {
    PoisoningMutex clean;
    {
        PoisoningGuard guard(clean);
        guard.unlock();
        guard.unlock();  // a second release is harmless
    }
    EXPECT_FALSE(PoisoningGuard(clean).poisoned());

    PoisoningMutex already_unwinding;
    try {
        LocksWhileUnwinding locker{already_unwinding};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(PoisoningGuard(already_unwinding).poisoned());

    PoisoningMutex failed;
    fail_while_holding(failed);
    EXPECT_TRUE(PoisoningGuard(failed).poisoned());
}

TEST(PoisoningMutex, RateLimiterRefusesAPoisonedChannelLock) {
    Value channel = new_channel_value();
    try {
        std::optional<ChannelLock> held = ChannelLock::of(channel);
        ASSERT_TRUE(held);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    Value args[] = {channel, Value::from_int(0)};
    auto outcome = web_data_rate_limit_wait(args);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "rate limiter lock poisoned");
    // The refusal released the lock again.
    std::optional<ChannelLock> next = ChannelLock::of(channel);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->try_receive());
}
