/*
 * Covers promises whose sending end is destroyed before it sends. Such a promise is made by
 * dropping the sender of a fresh channel, then passed to promise_all, awaited directly or given to
 * promise_wait, and each route has its own error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/promises.hpp"

namespace zorv {
namespace {

// A promise whose producer went away without sending.
Value abandoned_promise() {
    PromiseChannel channel = new_promise_channel();
    // The receiver moves into the promise value first; the inner scope then destroys the sender,
    // which closes the channel.
    Value promise = pending_promise_value(std::move(channel.receiver));
    { PromiseSender dropped = std::move(channel.sender); }
    return promise;
}

Value call(std::string_view name, std::vector<Value> args) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output;
    NativeContext context{capabilities, output, nullptr};
    NativeOutcome outcome = call_async_native(context, name, args);
    EXPECT_TRUE(outcome);
    // A failed call yields a default Value, so an empty outcome is not dereferenced.
    return outcome ? *outcome : Value();
}

// Scripts cannot make a producer vanish; these are the messages for it.
TEST(AsyncPromiseNatives, ClosedChannelsAreReportedAndCached) {
    Value closed = abandoned_promise();
    Value first = resolved_promise_value(PromiseOutcome::resolved(Value::from_int(1)));
    Value all = call("promise_all", {value_array({first, closed})});
    Value result = interpreter_await(all);
    ASSERT_TRUE(result.is(ValueTag::Error));
    // The index counts from zero: the resolved promise is 0, the closed one 1.
    EXPECT_EQ(result.text(), "Promise rejected: Promise 1 never resolved (channel closed)");
    Value again = interpreter_await(closed);
    ASSERT_TRUE(again.is(ValueTag::Error));
    EXPECT_EQ(again.text(), "Promise rejected: Promise never resolved (channel closed)");

    Value waited = call("promise_wait", {abandoned_promise()});
    ASSERT_TRUE(waited.is(ValueTag::Error));
    EXPECT_EQ(waited.text(), "Promise channel closed before resolution");
}

}  // namespace
}  // namespace zorv
