#pragma once
// The one-shot result channel behind every promise, its shareable receiver,
// the named locks of a promise's three parts, and the two ways to build a
// promise value. Producers send exactly one outcome; any number of waiters,
// on any threads, see it.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/async_runtime.hpp"
#include "interpreter/value.hpp"
#include "support/poisoning_mutex.hpp"
#include "support/result.hpp"

namespace zorv {

struct OneShotState {
    enum class Phase : uint8_t { Pending, Sent, Closed };
    std::mutex mutex;
    Phase phase = Phase::Pending;                // guarded by mutex
    PromiseOutcome outcome;                      // guarded by mutex; set once Sent
    std::vector<std::function<void()>> waiters;  // guarded by mutex; fired once when settled
};

// The sending end. Sending consumes it; dropping it unsent closes the
// channel, which every receiver then reports as closed.
class PromiseSender {
public:
    PromiseSender() = default;
    explicit PromiseSender(std::shared_ptr<OneShotState> channel) : channel_(std::move(channel)) {}
    PromiseSender(PromiseSender&&) noexcept = default;
    PromiseSender& operator=(PromiseSender&& other) noexcept;
    PromiseSender(const PromiseSender&) = delete;
    PromiseSender& operator=(const PromiseSender&) = delete;
    ~PromiseSender();

    // False when this end was already used.
    bool send(PromiseOutcome outcome);
    explicit operator bool() const { return channel_ != nullptr; }

private:
    std::shared_ptr<OneShotState> channel_;
};

struct PromiseChannel {
    PromiseSender sender;
    SharedReceiver receiver;
};

PromiseChannel new_promise_channel();

// What one look at a receiver finds; `outcome` is a copy, set when Ready.
struct ReceivePoll {
    enum class Kind : uint8_t { Pending, Ready, Closed };
    Kind kind = Kind::Pending;
    PromiseOutcome outcome;
};

// Never waits. Counts promise_polls and whether the poll found the channel
// settled (promise_ready_polls) or not (promise_pending_polls).
ReceivePoll poll_receiver(const SharedReceiver& receiver);

// Calls `on_settled` once the channel holds an outcome or is closed: at once
// when it already does, else on the thread that settles it, so it must be
// quick and must not block.
void when_receiver_settled(const SharedReceiver& receiver, std::function<void()> on_settled);

// Bridge work that waits for the receiver to settle and stores the Ready or
// Closed poll in `out`.
AsyncWork receiver_wait_work(SharedReceiver receiver, ReceivePoll& out);

// Waits through run_async_blocking.
ReceivePoll wait_for_receiver(const SharedReceiver& receiver);

// ---- promise values ----------------------------------------------------------------

// Pending: the receiver in place, not polled, nothing cached.
Value pending_promise_value(SharedReceiver receiver);
// Its outcome is sent before the value is built: every wait ends at once.
Value resolved_promise_value(PromiseOutcome outcome);

// ---- named locks of a promise's parts ------------------------------------------------

// Holds one part's lock; a holder that unwinds with it marks the part
// poisoned, so later lockers fail by name instead of reading torn state.
template <typename T>
class AsyncStateGuard {
public:
    explicit AsyncStateGuard(SharedAsyncState<T>& part) : part_(&part), guard_(part.mutex, part.poisoned) {}
    AsyncStateGuard(AsyncStateGuard&&) noexcept = default;

    T& operator*() const { return part_->content; }
    T* operator->() const { return &part_->content; }
    void unlock() { guard_.unlock(); }

private:
    SharedAsyncState<T>* part_;
    PoisoningGuard guard_;
};

namespace promise_detail {
template <typename T>
Result<AsyncStateGuard<T>, std::string> lock_named(SharedAsyncState<T>& part, std::string_view operation,
                                                   std::string_view wording) {
    AsyncStateGuard<T> guard(part);
    if (part.poisoned) return fail(std::string(operation) + ": " + std::string(wording));
    return guard;
}
}  // namespace promise_detail

// "{operation}: shared async state lock poisoned" for a poisoned part.
template <typename T>
Result<AsyncStateGuard<T>, std::string> lock_shared_async_state(SharedAsyncState<T>& part,
                                                                std::string_view operation) {
    return promise_detail::lock_named(part, operation, "shared async state lock poisoned");
}

// The interpreter's twin: "{operation}: shared runtime state lock poisoned".
template <typename T>
Result<AsyncStateGuard<T>, std::string> lock_shared_runtime_state(SharedAsyncState<T>& part,
                                                                  std::string_view operation) {
    return promise_detail::lock_named(part, operation, "shared runtime state lock poisoned");
}

}  // namespace zorv
