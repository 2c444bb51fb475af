// parallel_map (also par_map) and par_each: the argument checks, the
// routing by the mapper's kind, the sequential path on the calling thread
// and the tasks that finish it and par_each.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/native_functions/async/parallel_map.hpp"
#include "interpreter/native_functions/async/pending.hpp"

namespace zorv {

namespace {

// Maps a function over an array and hands back a promise, or a failure value when the call itself
// fails. Async mappers and compiled mappers go to the job worker, a few natives to the
// data-parallel path, and what those decline to a plain loop on the calling thread. That loop
// collects the promises that are still pending; a shared PendingMapWait then settles them, with
// on_pending_settled and pump_pending calling each other until the slots are full or one fails.
// par_each runs the same map and swaps its array for null.
constexpr std::string_view kArityText =
    "parallel_map() expects 2 or 3 arguments (array, function, optional concurrency_limit), got ";

// Function and GeneratorDef mappers pass here too, but no parallel route takes them, so they end
// in map_sequentially.
bool is_mapper_kind(const Value& v) {
    return v.is(ValueTag::Function) || v.is(ValueTag::AsyncFunction) || v.is(ValueTag::NativeFunction) ||
           v.is(ValueTag::BytecodeFunction) || v.is(ValueTag::GeneratorDef);
}

// A mapper that returns either kind directly ends the sequential map, so such a value never
// becomes an element of the result.
bool is_failure(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// ---- the async mapper ------------------------------------------------------------------

NativeOutcome start_async_mapper(NativeContext& context, const Value& mapper, const Value& array, int64_t limit) {
    auto start = std::make_shared<MapWorkerStart>();
    start->shared_array = array;
    start->mapper = mapper.clone();
    start->environment = caller_environment_copy(context);
    start->capabilities = context.capabilities;
    // The clamp comes before the cast because a negative limit would turn into a huge unsigned
    // one: -1 would become 18446744073709551615.
    start->limit = static_cast<uint64_t>(std::max<int64_t>(limit, 1));
    start->spawn = spawn_parallel_map_async_task;
    start->job_failure_prefix = "parallel_map async worker failed: ";
    // std::function needs a copyable callable, so the start data sits behind a shared pointer. The
    // body moves it out, so it can run only once.
    return start_and_return(
        [start](PromiseSender sender) { run_parallel_map_worker(std::move(*start), std::move(sender)); });
}

// ---- pending promises of the sequential path -------------------------------------------

struct PendingMapWait {
    // A position here is not a result slot: with five elements and promises pending at 1 and 4,
    // entries[1].index is 4. The list stays unchanged once pumping starts, so it is read without
    // the mutex.
    std::vector<PendingPromiseEntry> entries;
    std::vector<SharedReceiver> receivers;  // one per entry
    // Sized for the whole array and already holding the values that needed no waiting; only the
    // slots of `entries` are still to be filled.
    std::vector<Value> results;
    size_t limit = 1;
    std::mutex mutex;  // guards what follows and `results`
    size_t next = 0;
    size_t in_flight = 0;
    // Lets one thread at a time run the start loop; a nested or concurrent pump_pending returns
    // and leaves the work to that loop.
    bool pumping = false;
    // Set under the mutex by whoever takes `sender`, so the map's promise is answered once.
    bool finished = false;
    PromiseSender sender;
};

using PendingMapRef = std::shared_ptr<PendingMapWait>;

// The three parts of the entry as a promise, for the cache helpers.
PromiseObject entry_promise(const PendingPromiseEntry& entry) {
    PromiseObject promise;
    promise.receiver = entry.receiver;
    promise.is_polled = entry.is_polled;
    promise.cached_result = entry.cached_result;
    return promise;
}

void pump_pending(const PendingMapRef& wait);

// Caches the outcome in the mapper's promise, then fills the slot or ends
// the map with the first failure.
void on_pending_settled(const PendingMapRef& wait, size_t position) {
    const PendingPromiseEntry& entry = wait->entries[position];
    ReceivePoll poll = poll_receiver(wait->receivers[position]);
    PromiseOutcome cached = poll.kind == ReceivePoll::Kind::Ready
                                ? poll.outcome
                                : PromiseOutcome::rejected("Promise never resolved (channel closed)");
    // The cache is written before the lock and before `finished` is looked at, so a promise that
    // settles after the map has failed still keeps its own outcome. A failed cache write outranks
    // the promise's result and fails the map.
    Status<std::string> stored = cache_promise_result(entry_promise(entry), cached);
    std::optional<std::string> failure;
    if (!stored) {
        failure = std::move(stored).error();
    } else if (poll.kind != ReceivePoll::Kind::Ready) {
        failure = "Promise " + std::to_string(entry.index) + " never resolved (channel closed)";
    } else if (poll.outcome.is_error()) {
        failure = "Promise " + std::to_string(entry.index) + " rejected: " + *poll.outcome.error;
    }
    std::optional<PromiseSender> last;
    {
        std::lock_guard lock(wait->mutex);
        wait->in_flight -= 1;
        if (wait->finished) return;
        if (failure) {
            wait->finished = true;
            // The sender leaves the lock with this branch and is used after it, so nothing set off
            // by the send runs while the mutex is held.
            last = std::move(wait->sender);
        } else {
            wait->results[entry.index] = std::move(poll.outcome.value);
        }
    }
    if (last) {
        last->send(PromiseOutcome::rejected(std::move(*failure)));
        return;
    }
    pump_pending(wait);
}

// At most `limit` waits in flight, started in entry order.
void pump_pending(const PendingMapRef& wait) {
    std::unique_lock lock(wait->mutex);
    if (wait->pumping) return;
    wait->pumping = true;
    while (!wait->finished && wait->in_flight < wait->limit && wait->next < wait->entries.size()) {
        size_t position = wait->next++;
        wait->in_flight += 1;
        // The callback takes the same non-recursive mutex, so it must be free in case the receiver
        // has already settled and the callback runs at once. That nested call finds `pumping` set
        // and returns; the loop then sees the lowered `in_flight` and starts the next entry,
        // without recursion.
        lock.unlock();
        when_receiver_settled(wait->receivers[position], [wait, position] { on_pending_settled(wait, position); });
        lock.lock();
    }
    wait->pumping = false;
    // Clearing `pumping` and testing for completion happen under one hold of the lock. A wait that
    // settled during the loop could not finish the map itself, so this test has to, or the promise
    // would stay pending.
    if (wait->finished || wait->in_flight > 0 || wait->next < wait->entries.size()) return;
    wait->finished = true;
    PromiseSender last = std::move(wait->sender);
    Value array = value_array(std::move(wait->results));
    lock.unlock();
    last.send(PromiseOutcome::resolved(std::move(array)));
}

// The task that finishes the sequential path: awaits the promises the
// mapper returned and sends the array in input order.
void await_pending_map_promises(std::vector<PendingPromiseEntry> entries, std::vector<Value> results,
                                PromiseSender sender, size_t limit) {
    auto wait = std::make_shared<PendingMapWait>();
    for (const PendingPromiseEntry& entry : entries) {
        auto guard = lock_shared_async_state(*entry.receiver, "parallel_map.receiver");
        // One unreadable receiver rejects the whole map before any wait has started; `sender` is
        // still owned here because it moves into `wait` only after the loop.
        if (!guard) {
            sender.send(PromiseOutcome::rejected(std::move(guard).error()));
            return;
        }
        // A promise without a receiver reports as closed.
        wait->receivers.push_back((**guard).value_or(SharedReceiver{}));
    }
    wait->entries = std::move(entries);
    wait->results = std::move(results);
    wait->limit = std::max<size_t>(limit, 1);
    wait->sender = std::move(sender);
    pump_pending(wait);
}

// ---- the sequential path -----------------------------------------------------------------

// One call of the mapper on the calling thread; a failure comes back as an
// Error or ErrorObject value and is taken off the interpreter, so that the
// native reports it.
Value call_mapper(NativeContext& context, const Value& mapper, const Value& element) {
    // A native needs no interpreter, which is why map_sequentially lets it through without one;
    // every other kind dereferences the pointer below.
    if (mapper.is(ValueTag::NativeFunction)) return call_native(context, mapper.text(), {element.clone()});
    Interpreter& in = *context.interpreter;
    const bool stack_was_empty = in.error_stack.empty();
    Value result = in.call_function(mapper, {element.clone()});
    if (is_failure(result) && in.has_pending_error()) {
        in.pending.reset();
        // The stack is emptied only if it was empty before the call, so entries that the caller
        // already had there survive.
        if (stack_was_empty) in.error_stack.clear();
    }
    return result;
}

NativeOutcome map_sequentially(NativeContext& context, const Value& mapper, const Value& array, int64_t limit) {
    if (!context.interpreter && !mapper.is(ValueTag::NativeFunction)) {
        return native_failure("parallel_map() cannot call the mapper without an interpreter");
    }
    const std::vector<Value>& items = array.items();
    std::vector<Value> results(items.size());
    std::vector<PendingPromiseEntry> pending;
    for (size_t i = 0; i < items.size(); ++i) {
        Value result = call_mapper(context, mapper, items[i]);
        // The first failure is returned as a plain value, not a promise; later elements are not
        // mapped and promises collected so far are not awaited.
        if (is_failure(result)) return result;
        if (!result.is(ValueTag::Promise)) {
            results[i] = std::move(result);
            continue;
        }
        const PromiseObject& promise = result.payload<PromiseObject>();
        // Three cases follow: an empty cache means still pending, a cached outcome is used at
        // once, and a cache that cannot be read counts as a rejection.
        auto cached = read_cached_promise_result(promise);
        if (cached && !*cached) {
            pending.push_back(pending_promise_entry(promise, i));
            continue;
        }
        PromiseOutcome outcome = cached ? std::move(**cached) : PromiseOutcome::rejected(std::move(cached).error());
        // A promise already rejected ends the map even if earlier ones are pending. The index
        // counts from zero, so the third element gives "Promise 2 rejected: ...".
        if (outcome.is_error()) {
            return resolved_promise_value(
                PromiseOutcome::rejected("Promise " + std::to_string(i) + " rejected: " + *outcome.error));
        }
        results[i] = std::move(outcome.value);
    }
    // An empty array also ends here, with a resolved empty array and no task started.
    if (pending.empty()) return resolved_promise_value(PromiseOutcome::resolved(value_array(std::move(results))));
    // Three pending promises under a limit of 256 give 3; a limit of 2 gives 2.
    size_t concurrency = std::min<size_t>(pending.size(), static_cast<size_t>(std::max<int64_t>(limit, 1)));
    auto work = std::make_shared<std::pair<std::vector<PendingPromiseEntry>, std::vector<Value>>>(
        std::move(pending), std::move(results));
    return start_and_return([work, concurrency](PromiseSender sender) {
        await_pending_map_promises(std::move(work->first), std::move(work->second), std::move(sender), concurrency);
    });
}

// ---- parallel_map and par_each ---------------------------------------------------------

NativeOutcome parallel_map(NativeContext& context, std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 3) return async_arity_failure(kArityText, args.size());
    const Value& array = args[0];
    if (!array.is(ValueTag::Array)) return native_failure("parallel_map() first argument must be an array");
    if (!is_mapper_kind(args[1])) {
        return native_failure(
            "parallel_map() second argument must be a callable function; pass a function, closure, or imported "
            "callable value instead of a literal");
    }
    Result<int64_t, std::string> limit = concurrency_limit_argument(context, "parallel_map", args, 2);
    if (!limit) return native_failure(std::move(limit).error());
    Value mapper = args[1].clone();
    if (mapper.is(ValueTag::AsyncFunction)) return start_async_mapper(context, mapper, array, *limit);
    if (mapper.is(ValueTag::NativeFunction)) {
        // A set outcome is final even when it is a failure: mapping len over ["a", 3] reports the
        // bad element and is not retried below. Natives without a fast path are declined and reach
        // map_sequentially.
        NativeOutcome fast = parallel_map_native_fast_path(mapper.text(), array, std::max<int64_t>(*limit, 1));
        if (fast) return fast;
    }
    NativeOutcome compiled = spawn_parallel_map_bytecode(context, mapper, array, *limit);
    if (compiled) return compiled;
    return map_sequentially(context, mapper, array, *limit);
}

// Sends null once the map's promise settles; never touches that promise's cache.
void par_each_completion(Ref<SharedAsyncState<std::optional<SharedReceiver>>> receiver, PromiseSender sender) {
    SharedReceiver copy;
    {
        auto guard = lock_shared_async_state(*receiver, "par_each.receiver");
        if (!guard) {
            sender.send(PromiseOutcome::rejected(std::move(guard).error()));
            return;
        }
        // The receiver is copied out so that the state's lock is released before the wait begins.
        copy = (**guard).value_or(SharedReceiver{});
    }
    auto held = std::make_shared<PromiseSender>(std::move(sender));
    when_receiver_settled(copy, [copy, held] {
        ReceivePoll poll = poll_receiver(copy);
        if (poll.kind != ReceivePoll::Kind::Ready) {
            held->send(PromiseOutcome::rejected("Promise channel closed before resolution"));
        } else if (poll.outcome.is_error()) {
            // The text passes through unchanged, since the map has already put the element's index
            // in it.
            held->send(PromiseOutcome::rejected(std::move(*poll.outcome.error)));
        } else {
            held->send(PromiseOutcome::resolved(Value()));
        }
    });
}

NativeOutcome par_each(NativeContext& context, std::span<const Value> args) {
    // The arguments go on unchecked, so argument failures carry parallel_map's name in their text.
    NativeOutcome mapped = call_async_native(context, "parallel_map", args);
    if (!mapped) return native_failure("par_each() internal error: parallel_map handler unavailable");
    // Failures come back as plain values and are returned as they are; only a promise needs the
    // second task.
    if (!mapped->is(ValueTag::Promise)) return mapped;
    auto receiver = mapped->payload<PromiseObject>().receiver;
    return start_and_return(
        [receiver](PromiseSender sender) { par_each_completion(receiver, std::move(sender)); });
}

}  // namespace

// Any value other than ParEach runs as parallel_map, so the caller must pass just the two names of
// this group.
NativeOutcome call_parallel_map_native(NativeContext& context, AsyncNative which, std::span<const Value> args) {
    if (which == AsyncNative::ParEach) return par_each(context, args);
    return parallel_map(context, args);
}

}  // namespace zorv
