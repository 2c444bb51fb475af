// Promise caches, the await protocol, and the sleep and timeout tasks.
#include "interpreter/native_functions/async/async_ops.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "interpreter/async_runtime.hpp"
#include "vm/interpreter_bridge.hpp"

namespace zorv {

namespace {

// Settles promises and remembers their outcomes, so that a later await answers from the cache
// instead of the channel. An await reads the cache, copies the receiver, waits or polls with no
// lock of the promise held, then stores the outcome and sets is_polled. Wherever both are locked,
// is_polled comes before cached_result; keep that order, or two threads can block each other. The
// timer tasks answer through a PromiseSender, and the timeout task lets a timer and the watched
// receiver race for one sender.
template <typename T>
Result<AsyncStateGuard<T>, std::string> lock_part(SharedAsyncState<T>& part, std::string_view name,
                                                  bool runtime_wording) {
    return runtime_wording ? lock_shared_runtime_state(part, name) : lock_shared_async_state(part, name);
}

// An outcome read from a cache, as a waiter reports it.
Value cached_answer(const std::optional<PromiseOutcome>& cached, AwaitConversion convert) {
    // The cache keeps the bare error text and the prefix is added on each read: a stored "boom" is
    // reported as "Promise rejected: boom".
    if (!cached) return value_error("Promise polled but no result cached");
    if (cached->error) return value_error("Promise rejected: " + *cached->error);
    return convert ? convert(cached->value) : cached->value;
}

// Stands in for an absent conversion, so settle_await can call convert without a check.
Value identity(Value v) { return v; }

// Stores what the settled receiver gave and answers it.
Value settle_await(const PromiseObject& promise, const ReceivePoll& poll, const AwaitLockNames& names,
                   AwaitConversion convert) {
    // Both guards live until the return, so another thread holding the same locks sees the outcome
    // and the flag change together.
    auto polled = lock_part(*promise.is_polled, names.is_polled, names.runtime_wording);
    if (!polled) return value_error(std::move(polled).error());
    auto cache = lock_part(*promise.cached_result, names.cached_result, names.runtime_wording);
    if (!cache) return value_error(std::move(cache).error());
    Value answer;
    if (poll.kind == ReceivePoll::Kind::Ready && !poll.outcome.error) {
        // The converted value is what gets cached, not the one the channel delivered.
        answer = convert(poll.outcome.value);
        **cache = PromiseOutcome::resolved(answer);
    } else if (poll.kind == ReceivePoll::Kind::Ready) {
        **cache = poll.outcome;
        answer = value_error("Promise rejected: " + *poll.outcome.error);
    } else {
        **cache = PromiseOutcome::rejected("Promise never resolved");
        // Only this first answer mentions the channel. A later await reads the cached rejection
        // and reports "Promise rejected: Promise never resolved".
        answer = value_error("Promise never resolved (channel closed)");
    }
    **polled = true;
    return answer;
}

// The cached answer when the promise was polled; nothing otherwise.
std::optional<Value> cached_await(const PromiseObject& promise, const AwaitLockNames& names, AwaitConversion convert) {
    auto polled = lock_part(*promise.is_polled, names.is_polled, names.runtime_wording);
    if (!polled) return value_error(std::move(polled).error());
    auto cache = lock_part(*promise.cached_result, names.cached_result, names.runtime_wording);
    if (!cache) return value_error(std::move(cache).error());
    // Tested after both locks are taken, so a failure to lock the cache is reported even for a
    // promise not yet polled.
    if (!**polled) return std::nullopt;
    return cached_answer(**cache, convert);
}

// A copy of the receiver, taken under its lock alone; an empty holder
// reads as a closed channel.
Result<std::optional<SharedReceiver>, std::string> copy_receiver(const PromiseObject& promise, std::string_view name,
                                                                 bool runtime_wording) {
    auto held = lock_part(*promise.receiver, name, runtime_wording);
    if (!held) return fail(std::move(held).error());
    // The guard is released on return, so the caller can wait on its copy without blocking others
    // that need the holder.
    return **held;
}

}  // namespace

// ---- the cache ---------------------------------------------------------------------

Result<std::optional<PromiseOutcome>, std::string> read_cached_promise_result(const PromiseObject& promise) {
    auto polled = lock_shared_async_state(*promise.is_polled, "promise.is_polled");
    if (!polled) return fail(std::move(polled).error());
    // An unpolled promise answers here, before the cache lock is tried.
    if (!**polled) return std::optional<PromiseOutcome>{};
    auto cache = lock_shared_async_state(*promise.cached_result, "promise.cached_result");
    if (!cache) return fail(std::move(cache).error());
    // A flag without an outcome is given as a rejection, not as a failure of this call, which is
    // kept for locks.
    if (!**cache) return std::optional<PromiseOutcome>{PromiseOutcome::rejected("Promise polled but no result cached")};
    return std::optional<PromiseOutcome>{**cache};
}

Status<std::string> cache_promise_result(const PromiseObject& promise, PromiseOutcome outcome) {
    auto polled = lock_shared_async_state(*promise.is_polled, "promise.is_polled");
    // Both locks are taken before either write, so a failure leaves the promise as it was. An
    // outcome cached earlier is replaced.
    if (!polled) return fail(std::move(polled).error());
    auto cache = lock_shared_async_state(*promise.cached_result, "promise.cached_result");
    if (!cache) return fail(std::move(cache).error());
    **cache = std::move(outcome);
    **polled = true;
    return Unit{};
}

// The work writes to out when the receiver settles, so the caller must keep out alive until done
// has run. Neither promise flag nor cache is touched.
AsyncWork await_promise_outcome(SharedReceiver receiver, PromiseOutcome& out) {
    // Shared because the wait fills it through a reference; the work and its completion callback
    // both keep it alive.
    auto poll = std::make_shared<ReceivePoll>();
    AsyncWork wait = receiver_wait_work(std::move(receiver), *poll);
    return [wait = std::move(wait), poll, &out](const RuntimeHandle& runtime, AsyncDone done) {
        wait(runtime, [poll, &out, done = std::move(done)] {
            // A rejection passes through with its bare error text, without the prefix that
            // await_promise adds.
            out = poll->kind == ReceivePoll::Kind::Ready
                      ? poll->outcome
                      : PromiseOutcome::rejected("Promise channel closed before resolution");
            // Called after out is written, since done may let its reader go on.
            done();
        });
    };
}

// ---- await -------------------------------------------------------------------------

Value await_promise(const Value& value, const ReceiverWait& wait, const AwaitLockNames& names,
                    AwaitConversion convert) {
    // The caller must have checked that the value is a Promise.
    const PromiseObject& promise = value.payload<PromiseObject>();
    if (!convert) convert = identity;
    if (std::optional<Value> cached = cached_await(promise, names, convert)) return std::move(*cached);
    auto receiver = copy_receiver(promise, names.receiver, names.runtime_wording);
    if (!receiver) return value_error(std::move(receiver).error());
    ReceivePoll poll;
    // An empty holder skips the wait and settles as a closed channel.
    poll.kind = ReceivePoll::Kind::Closed;
    // This may block, and no lock of the promise is held meanwhile.
    if (*receiver) poll = wait(**receiver);
    return settle_await(promise, poll, names, convert);
}

// The await that does not block: nothing returned means the receiver is still pending. The flag
// and cache are then unchanged, so the call can be repeated.
std::optional<Value> try_await_promise(const Value& value, const AwaitLockNames& names, AwaitConversion convert) {
    const PromiseObject& promise = value.payload<PromiseObject>();
    if (!convert) convert = identity;
    if (std::optional<Value> cached = cached_await(promise, names, convert)) return cached;
    auto receiver = copy_receiver(promise, names.receiver, names.runtime_wording);
    if (!receiver) return value_error(std::move(receiver).error());
    ReceivePoll poll;
    poll.kind = ReceivePoll::Kind::Closed;
    if (*receiver) poll = poll_receiver(**receiver);
    if (poll.kind == ReceivePoll::Kind::Pending) return std::nullopt;
    return settle_await(promise, poll, names, convert);
}

Value interpreter_await(const Value& value) {
    // Awaiting anything but a promise gives the value itself.
    if (!value.is(ValueTag::Promise)) return value;
    return await_promise(value, wait_for_receiver, kInterpreterAwaitLocks, vm_value_to_interpreter_value);
}

// ---- timer tasks -------------------------------------------------------------------

void async_sleep_task(PromiseSender sender, uint64_t ms) {
    // The timer callback holds the sender from here on, so it outlives this function, which
    // returns without sleeping.
    auto held = std::make_shared<PromiseSender>(std::move(sender));
    start_timer(shared_runtime(), deadline_after_ms(ms), [held] { held->send(PromiseOutcome::resolved(Value())); });
}

namespace {

// The first of the receiver and the timer to finish sends; the other finds
// the sender gone.
struct TimeoutRace {
    std::mutex mutex;
    // Empty once the race is decided.
    std::optional<PromiseSender> sender;  // guarded by mutex
    Timer timer;                          // guarded by mutex
    // Set before either callback is registered and only read afterwards, so it needs no lock.
    SharedReceiver receiver;
    uint64_t ms = 0;

    // Both callbacks may call this; the first takes the sender out under the lock, and the second
    // finds it empty and returns.
    void finish(PromiseOutcome outcome) {
        std::optional<PromiseSender> taken;
        Timer timer_to_stop;
        {
            std::lock_guard lock(mutex);
            taken = std::move(sender);
            // A moved-from optional still counts as holding a value, so without the reset the
            // second caller would send too.
            sender.reset();
            // Copied out so that cancelling and sending happen after the lock is released.
            timer_to_stop = timer;
        }
        if (!taken) return;
        timer_to_stop.cancel();
        taken->send(std::move(outcome));
    }

    // The receiver is looked at before the timer at every wake-up.
    std::optional<PromiseOutcome> receiver_outcome() const {
        ReceivePoll poll = poll_receiver(receiver);
        switch (poll.kind) {
            case ReceivePoll::Kind::Pending: return std::nullopt;
            case ReceivePoll::Kind::Ready:
                // The prefix goes into the outcome itself, so the timeout promise is rejected with
                // "Promise rejected: boom" when the watched one fails with "boom".
                if (poll.outcome.error) return PromiseOutcome::rejected("Promise rejected: " + *poll.outcome.error);
                return poll.outcome;
            case ReceivePoll::Kind::Closed: return PromiseOutcome::rejected("Promise never resolved");
        }
        return std::nullopt;
    }
};

// The watched promise's outcome when it was already awaited.
std::optional<PromiseOutcome> timeout_cached_outcome(const PromiseObject& watched, std::string& lock_error) {
    // Nothing returned has two meanings: lock_error filled means a lock failed, lock_error empty
    // means the promise was not awaited yet.
    auto polled = lock_shared_async_state(*watched.is_polled, "async_timeout.promise.is_polled");
    if (!polled) {
        lock_error = std::move(polled).error();
        return std::nullopt;
    }
    auto cache = lock_shared_async_state(*watched.cached_result, "async_timeout.promise.cached_result");
    if (!cache) {
        lock_error = std::move(cache).error();
        return std::nullopt;
    }
    if (!**polled) return std::nullopt;
    if (!**cache) return PromiseOutcome::rejected("Promise polled but no result cached");
    if ((**cache)->error) return PromiseOutcome::rejected("Promise rejected: " + *(**cache)->error);
    return **cache;
}

}  // namespace

// Answers at once from a failed lock, a cached outcome or an empty receiver holder, and starts a
// race only when none applies. watched is used only during this call, as the race keeps its own
// receiver copy. Its flag and cache are never written here.
void async_timeout_task(PromiseSender sender, uint64_t ms, const PromiseObject& watched) {
    std::string lock_error;
    std::optional<PromiseOutcome> cached = timeout_cached_outcome(watched, lock_error);
    if (!lock_error.empty()) {
        sender.send(PromiseOutcome::rejected(std::move(lock_error)));
        return;
    }
    if (cached) {
        sender.send(std::move(*cached));
        return;
    }
    auto receiver = copy_receiver(watched, "async_timeout.promise.receiver", false);
    if (!receiver) {
        sender.send(PromiseOutcome::rejected(std::move(receiver).error()));
        return;
    }
    if (!*receiver) {
        sender.send(PromiseOutcome::rejected("Promise never resolved"));
        return;
    }
    auto race = std::make_shared<TimeoutRace>();
    race->sender = std::move(sender);
    race->receiver = **receiver;
    race->ms = ms;
    Timer timer = start_timer(shared_runtime(), deadline_after_ms(ms), [race] {
        // A promise already settled when the timer fires still wins: with ms at 50, its outcome is
        // sent rather than "Timeout after 50ms".
        std::optional<PromiseOutcome> settled = race->receiver_outcome();
        race->finish(settled ? std::move(*settled)
                             : PromiseOutcome::rejected("Timeout after " + std::to_string(race->ms) + "ms"));
    });
    {
        // The timer is already running and its callback may be reading this field in finish, hence
        // the lock.
        std::lock_guard lock(race->mutex);
        race->timer = timer;
    }
    // Registered after the timer is stored, so a receiver that settles first finds the real timer
    // to cancel.
    when_receiver_settled(race->receiver, [race] {
        // A wake-up that still finds the receiver pending sends nothing and leaves the race open.
        if (std::optional<PromiseOutcome> settled = race->receiver_outcome()) race->finish(std::move(*settled));
    });
}

}  // namespace zorv
