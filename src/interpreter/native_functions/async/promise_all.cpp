// Promise.all (also promise_all, await_all): the scan of the input on the
// calling thread, served from the promises' caches where it can be, and
// the worker on the shared runtime that waits for the rest, a bounded
// number at a time, without holding a thread.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/native_functions/async/pending.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kArity =
    "Promise.all() expects 1 or 2 arguments (array of promises, optional concurrency_limit), got ";

// Tracing is on for any value that is valid text, the empty one included.
bool debug_async_on() {
    const char* value = std::getenv("DEBUG_ASYNC");
    return value && is_valid_utf8(value);
}

void trace(bool on, const std::string& line) {
    if (!on) return;
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

Value rejected_promise(std::string message) { return resolved_promise_value(PromiseOutcome::rejected(std::move(message))); }

// Stores an outcome through the entry's shared parts, as the promise's own
// cache fill does.
Status<std::string> cache_entry_outcome(const PendingPromiseEntry& entry, PromiseOutcome outcome) {
    PromiseObject view;
    view.receiver = entry.receiver;
    view.is_polled = entry.is_polled;
    view.cached_result = entry.cached_result;
    return cache_promise_result(view, std::move(outcome));
}

// One wait: the receiver copy (an empty one reads as a closed channel) and
// its entry.
struct EntryWait {
    SharedReceiver receiver;
    PendingPromiseEntry entry;
};

// The worker's state. Settlement callbacks hop back onto the runtime, so
// the worker alone touches it; the mutex keeps that true on any runtime.
struct PromiseAllWorker {
    std::mutex mutex;
    std::vector<EntryWait> waits;  // in entry order
    std::vector<Value> results;
    size_t next = 0;               // the first wait not started
    uint32_t done = 0;
    bool ended = false;
    bool tracing = false;
    PromiseSender sender;

    // The receivers go too: a wait still registered on a promise that never
    // settles would otherwise keep this state, and so that promise, alive.
    void finish(PromiseOutcome outcome) {
        ended = true;
        waits.clear();
        results.clear();
        sender.send(std::move(outcome));
    }
};

void start_next_wait(const std::shared_ptr<PromiseAllWorker>& worker);

// A settled wait: cache the outcome in its promise, then fill the slot or
// end the whole call.
void wait_finished(const std::shared_ptr<PromiseAllWorker>& worker, size_t k) {
    std::lock_guard lock(worker->mutex);
    if (worker->ended) return;  // an earlier outcome decided; this promise stays unpolled
    EntryWait& wait = worker->waits[k];
    size_t p = worker->waits.size();
    std::string i = std::to_string(wait.entry.index);
    trace(worker->tracing, "Promise.all: awaiting task " + std::to_string(worker->done + 1) + "/" + std::to_string(p));
    ReceivePoll poll;
    poll.kind = ReceivePoll::Kind::Closed;
    if (wait.receiver.channel) poll = poll_receiver(wait.receiver);
    bool closed = poll.kind != ReceivePoll::Kind::Ready;
    PromiseOutcome stored = closed ? PromiseOutcome::rejected("Promise never resolved (channel closed)") : poll.outcome;
    Status<std::string> cached = cache_entry_outcome(wait.entry, stored);
    if (!cached) return worker->finish(PromiseOutcome::rejected(std::move(cached).error()));
    if (closed) {
        trace(worker->tracing, "Promise.all: task " + i + " channel closed (the one-shot channel reported an error)");
        return worker->finish(PromiseOutcome::rejected("Promise " + i + " never resolved (channel closed)"));
    }
    if (poll.outcome.error) {
        trace(worker->tracing, "Promise.all: task " + i + " rejected: " + *poll.outcome.error);
        return worker->finish(PromiseOutcome::rejected("Promise " + i + " rejected: " + *poll.outcome.error));
    }
    trace(worker->tracing, "Promise.all: task " + i + " resolved successfully");
    worker->results[wait.entry.index] = std::move(poll.outcome.value);
    worker->done += 1;
    if (worker->done == p) {
        trace(worker->tracing, "Promise.all: all tasks resolved, sending " + std::to_string(worker->results.size()) +
                                   " results");
        return worker->finish(PromiseOutcome::resolved(value_array(std::move(worker->results))));
    }
    start_next_wait(worker);
}

// Called with the worker's lock held.
void start_next_wait(const std::shared_ptr<PromiseAllWorker>& worker) {
    if (worker->next >= worker->waits.size()) return;
    size_t k = worker->next++;
    const SharedReceiver& receiver = worker->waits[k].receiver;
    auto on_runtime = [worker, k] { spawn_on_runtime(shared_runtime(), [worker, k] { wait_finished(worker, k); }); };
    if (!receiver.channel) return on_runtime();
    when_receiver_settled(receiver, on_runtime);
}

void promise_all_worker(std::vector<PendingPromiseEntry> entries, std::vector<Value> results, size_t limit,
                        bool tracing, PromiseSender sender) {
    auto worker = std::make_shared<PromiseAllWorker>();
    worker->tracing = tracing;
    worker->sender = std::move(sender);
    worker->results = std::move(results);
    std::lock_guard lock(worker->mutex);
    size_t p = entries.size();
    trace(tracing, "Promise.all: inside spawned task, extracting " + std::to_string(p) + " receivers");
    worker->waits.reserve(p);
    for (PendingPromiseEntry& entry : entries) {
        auto held = lock_shared_async_state(*entry.receiver, "Promise.all.receiver");
        if (!held) return worker->finish(PromiseOutcome::rejected(std::move(held).error()));
        SharedReceiver receiver = (**held).value_or(SharedReceiver{});
        held->unlock();
        worker->waits.push_back(EntryWait{std::move(receiver), std::move(entry)});
    }
    trace(tracing, "Promise.all: prepared " + std::to_string(p) + " futures, awaiting with bounded in-task concurrency");
    for (size_t started = 0; started < limit; ++started) start_next_wait(worker);
}

}  // namespace

NativeOutcome call_promise_all_native(NativeContext& context, std::span<const Value> args) {
    if (args.empty() || args.size() > 2) return async_arity_failure(kArity, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("Promise.all() requires an array of promises");
    Result<int64_t, std::string> limit = concurrency_limit_argument(context, "Promise.all", args, 1);
    if (!limit) return native_failure(std::move(limit).error());
    bool tracing = debug_async_on();
    const std::vector<Value>& items = args[0].items();
    size_t n = items.size();
    trace(tracing, "Promise.all: received " + std::to_string(n) + " promises");
    if (n == 0) return resolved_promise_value(PromiseOutcome::resolved(value_array(std::vector<Value>{})));
    std::vector<Value> results(n);
    std::vector<PendingPromiseEntry> pending;
    for (size_t i = 0; i < n; ++i) {
        const Value& item = items[i];
        if (!item.is(ValueTag::Promise)) {
            return native_failure("Promise.all() array element " + std::to_string(i) + " is not a Promise");
        }
        const PromiseObject& promise = item.payload<PromiseObject>();
        auto cached = read_cached_promise_result(promise);
        if (!cached) return rejected_promise("Promise " + std::to_string(i) + " rejected: " + cached.error());
        if (*cached && (*cached)->error) {
            return rejected_promise("Promise " + std::to_string(i) + " rejected: " + *(*cached)->error);
        }
        if (*cached) {
            results[i] = (*cached)->value;
            continue;
        }
        trace(tracing, "Promise.all: extracting receiver from promise " + std::to_string(i));
        pending.push_back(pending_promise_entry(promise, i));
    }
    if (pending.empty()) return resolved_promise_value(PromiseOutcome::resolved(value_array(std::move(results))));
    size_t p = pending.size();
    trace(tracing, "Promise.all: extracted " + std::to_string(p) + " pending receivers (" + std::to_string(n - p) +
                       " served from cache), spawning task");
    size_t workers = std::min(static_cast<size_t>(*limit), p);
    auto shared_pending = std::make_shared<std::vector<PendingPromiseEntry>>(std::move(pending));
    auto shared_results = std::make_shared<std::vector<Value>>(std::move(results));
    return start_and_return([shared_pending, shared_results, workers, tracing](PromiseSender sender) {
        promise_all_worker(std::move(*shared_pending), std::move(*shared_results), workers, tracing,
                           std::move(sender));
    });
}

}  // namespace zorv
