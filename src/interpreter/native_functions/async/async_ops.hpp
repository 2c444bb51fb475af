#pragma once
// Promise algorithms shared by the runtimes and the async natives: reading
// and filling a promise's cache, the await protocol, and the timer tasks
// behind sleeps and timeouts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/promises.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// ---- the cache ---------------------------------------------------------------------

// Nothing when the promise was not polled yet; else a copy of the cached
// outcome ("Promise polled but no result cached" when polled but empty).
// Fails with a lock error.
Result<std::optional<PromiseOutcome>, std::string> read_cached_promise_result(const PromiseObject& promise);

// Stores the outcome (replacing any earlier one) and marks the promise
// polled; a lock error drops the outcome.
Status<std::string> cache_promise_result(const PromiseObject& promise, PromiseOutcome outcome);

// Bridge work that waits on a receiver copy and stores its outcome in `out`;
// a closed channel gives "Promise channel closed before resolution".
AsyncWork await_promise_outcome(SharedReceiver receiver, PromiseOutcome& out);

// ---- await -------------------------------------------------------------------------

// The lock names of one kind of await, and which wording their poisoning
// gets ("shared runtime state" for the interpreter, else "shared async state").
struct AwaitLockNames {
    std::string_view is_polled;
    std::string_view cached_result;
    std::string_view receiver;
    bool runtime_wording = false;
};

inline constexpr AwaitLockNames kInterpreterAwaitLocks{"await.promise.is_polled", "await.promise.cached_result",
                                                       "await.promise.receiver", true};
inline constexpr AwaitLockNames kVmAwaitLocks{"vm.await.is_polled", "vm.await.cached_result", "vm.await.receiver",
                                              false};

// Blocks until the receiver settles; gives the Ready or Closed poll.
using ReceiverWait = std::function<ReceivePoll(const SharedReceiver&)>;
// Applied to every awaited value before it is cached and returned.
using AwaitConversion = Value (*)(Value);

// The await protocol over a Promise value: the cached outcome when it was
// polled, else a wait and a cache fill. The value, or an Error value:
// "Promise rejected: {m}", "Promise never resolved (channel closed)",
// "Promise polled but no result cached", or a lock error.
Value await_promise(const Value& promise, const ReceiverWait& wait, const AwaitLockNames& names,
                    AwaitConversion convert);

// The same without waiting: nothing while the promise is still pending.
std::optional<Value> try_await_promise(const Value& promise, const AwaitLockNames& names, AwaitConversion convert);

// The interpreter's `await`: any other value is the result unchanged; a
// promise is waited for through run_async_blocking.
Value interpreter_await(const Value& value);

// ---- timer tasks on the shared runtime -----------------------------------------------

// Sends Null once `ms` milliseconds have passed (0: at once).
void async_sleep_task(PromiseSender sender, uint64_t ms);

// Sends the watched promise's outcome, or "Timeout after {ms}ms" when the
// timer fires first; the watched promise's cache is only read, never
// written. `ms` is at least 1.
void async_timeout_task(PromiseSender sender, uint64_t ms, const PromiseObject& watched);

}  // namespace zorv
