// async_sleep, async_timeout and promise_wait: the checks on the calling
// thread; the timer tasks run on the shared runtime, promise_wait blocks
// in the bridge.
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"

namespace zorv {

namespace {

// A rejection comes back as a native failure carrying its own text, with no prefix, so
// promise_wait reports a cached rejection and a freshly awaited one in the same form.
NativeOutcome outcome_answer(PromiseOutcome outcome) {
    if (outcome.error) return native_failure(std::move(*outcome.error));
    return std::move(outcome.value);
}

NativeOutcome async_sleep(std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("async_sleep() expects 1 argument (milliseconds), got ", args.size());
    if (!args[0].is(ValueTag::Int)) return native_failure("async_sleep() requires an integer milliseconds argument");
    int64_t ms = args[0].as_int();
    if (ms < 0) return native_failure("async_sleep() requires non-negative milliseconds, got " + std::to_string(ms));
    // The check above leaves ms at 0 or more, so the cast to unsigned keeps its value; a negative
    // such as -1 would otherwise become a huge delay.
    return start_and_return([ms](PromiseSender sender) { async_sleep_task(std::move(sender), static_cast<uint64_t>(ms)); });
}

// The timeout is checked before the promise.
NativeOutcome async_timeout(std::span<const Value> args) {
    if (args.size() != 2) {
        return async_arity_failure("async_timeout() expects 2 arguments (promise, timeout_ms), got ", args.size());
    }
    if (!args[1].is(ValueTag::Int)) return native_failure("async_timeout() requires an integer timeout_ms argument");
    int64_t ms = args[1].as_int();
    // Zero is refused here, although async_sleep accepts it.
    if (ms <= 0) return native_failure("async_timeout() requires positive timeout_ms, got " + std::to_string(ms));
    if (!args[0].is(ValueTag::Promise)) return native_failure("async_timeout() requires a Promise as first argument");
    // The task gets its own Value to hold, because args is only a view of values the caller owns.
    Value watched = args[0];
    return start_and_return([watched, ms](PromiseSender sender) {
        async_timeout_task(std::move(sender), static_cast<uint64_t>(ms), watched.payload<PromiseObject>());
    });
}

// The cache first; else a wait in the bridge whose outcome is cached for
// every later wait.
NativeOutcome promise_wait(std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("promise_wait() expects 1 argument (promise), got ", args.size());
    if (!args[0].is(ValueTag::Promise)) return native_failure("promise_wait() requires a Promise argument");
    const PromiseObject& promise = args[0].payload<PromiseObject>();
    auto cached = read_cached_promise_result(promise);
    if (!cached) return native_failure(std::move(cached).error());
    // An empty optional means no outcome is stored yet, which differs from the failed cache read
    // handled above.
    if (*cached) return outcome_answer(std::move(**cached));
    std::optional<SharedReceiver> receiver;
    {
        // The receiver is copied out within this block so that the lock is released before the
        // blocking wait below.
        auto held = lock_shared_async_state(*promise.receiver, "promise_wait.promise.receiver");
        if (!held) return native_failure(std::move(held).error());
        receiver = **held;
    }
    // This rejection stands when the shared slot held no receiver, since the wait is then skipped.
    PromiseOutcome outcome = PromiseOutcome::rejected("Promise channel closed before resolution");
    if (receiver) run_async_blocking(await_promise_outcome(std::move(*receiver), outcome));
    // Rejections are stored as well as values. The outcome is passed without a move because it is
    // still needed for the answer; if storing fails, that error is returned instead, even when the
    // promise resolved.
    Status<std::string> stored = cache_promise_result(promise, outcome);
    if (!stored) return native_failure(std::move(stored).error());
    return outcome_answer(std::move(outcome));
}

}  // namespace

NativeOutcome call_async_promise_native(NativeContext&, AsyncNative which, std::span<const Value> args) {
    switch (which) {
        case AsyncNative::AsyncSleep: return async_sleep(args);
        case AsyncNative::AsyncTimeout: return async_timeout(args);
        case AsyncNative::PromiseWait: return promise_wait(args);
        // Other members of the enum get the not-handled answer rather than an error.
        default: return native_not_handled();
    }
}

}  // namespace zorv
