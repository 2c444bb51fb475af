/*
 * Backs the script natives for a process-wide key-value store, plus `channel`, and runs the
 * element jobs of a parallel map. The store natives check their arguments, take the store's lock,
 * then lock a single entry if they read or change its value; failures come back as error values. A
 * map job shares one MapJobState between its worker and its handle: the worker publishes an
 * outcome once, which releases blocked callers and runs registered callbacks. Dropping the job
 * unrun publishes an outcome too, so both ways of waiting end.
 */
#include "interpreter/native_functions/shared_state.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/debug.hpp"
#include "interpreter/async_runtime.hpp"
#include "interpreter/channels.hpp"

namespace zorv {

namespace {

// One stored value behind its own lock, so a reader copying it out and an
// adder updating it never race.
struct SharedEntry {
    PoisonableMutex mutex;
    Value value;
    explicit SharedEntry(Value v) : value(std::move(v)) {}
};

// Hashing by view lets lookups use the script's text without a copy.
struct TextHash {
    using is_transparent = void;
    // Stored strings and looked-up views both hash through this one overload, so equal texts land
    // in the same bucket. Together with `std::equal_to<>` it lets `find` accept a view.
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The process-wide store; lock order is the store, then one entry.
struct SharedStateStore {
    PoisonableMutex mutex;
    // Entries sit behind pointers because one holding a mutex cannot be assigned; overwriting a
    // key swaps the pointer instead.
    std::unordered_map<std::string, std::shared_ptr<SharedEntry>, TextHash, std::equal_to<>> entries;
};

SharedStateStore& shared_store() {
    static SharedStateStore* store = new SharedStateStore();  // never destroyed: threads may outlive exit
    return *store;
}

// Puts a fresh entry in place of any old one instead of writing into it, so the old entry's lock
// is not taken. A key whose entry was poisoned becomes usable again this way, while a poisoned
// store still fails the call.
Value shared_set(std::span<const Value> args) {
    if (args.size() != 2) return value_error("shared_set requires (key, value) arguments");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_set key must be a string");
    SharedStateStore& store = shared_store();
    auto guard = lock_shared_store("shared_set");
    if (!guard) return value_error(std::move(guard).error());
    store.entries.insert_or_assign(args[0].text(), std::make_shared<SharedEntry>(args[1].clone()));
    return Value::from_bool(true);
}

Value shared_get(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_get requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_get key must be a string");
    SharedStateStore& store = shared_store();
    auto guard = lock_shared_store("shared_get");
    if (!guard) return value_error(std::move(guard).error());
    auto found = store.entries.find(std::string_view(args[0].text()));
    if (found == store.entries.end()) return value_error("shared_get key '" + args[0].text() + "' not found");
    // The store guard stays held here, so no other native can erase or replace the entry while its
    // value is copied.
    auto entry_guard = lock_shared_state(found->second->mutex, "shared_get.value");
    if (!entry_guard) return value_error(std::move(entry_guard).error());
    // The copy is made before the guards release, first the entry's and then the store's.
    return found->second->value.clone();
}

// Looks only at the key, so a key whose entry is poisoned still counts as present.
Value shared_has(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_has requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_has key must be a string");
    SharedStateStore& store = shared_store();
    auto guard = lock_shared_store("shared_has");
    if (!guard) return value_error(std::move(guard).error());
    return Value::from_bool(store.entries.find(std::string_view(args[0].text())) != store.entries.end());
}

Value shared_delete(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_delete requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_delete key must be a string");
    SharedStateStore& store = shared_store();
    auto guard = lock_shared_store("shared_delete");
    if (!guard) return value_error(std::move(guard).error());
    auto found = store.entries.find(std::string_view(args[0].text()));
    // Deleting an absent key is no error: the result is false, and a second delete of the same key
    // gives false as well.
    if (found == store.entries.end()) return Value::from_bool(false);
    store.entries.erase(found);
    return Value::from_bool(true);
}

// Read, check and write under both locks, so concurrent adds are never lost.
Value shared_add_int(std::span<const Value> args) {
    if (args.size() != 2) return value_error("shared_add_int requires (key, delta) arguments");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_add_int key must be a string");
    if (!args[1].is(ValueTag::Int)) return value_error("shared_add_int delta must be an int");
    const std::string& key = args[0].text();
    SharedStateStore& store = shared_store();
    auto guard = lock_shared_store("shared_add_int");
    if (!guard) return value_error(std::move(guard).error());
    auto found = store.entries.find(std::string_view(key));
    if (found == store.entries.end()) return value_error("shared_add_int key '" + key + "' not found");
    // This reference stays valid because erasing the entry needs the store lock held above.
    SharedEntry& entry = *found->second;
    auto entry_guard = lock_shared_state(entry.mutex, "shared_add_int.value");
    if (!entry_guard) return value_error(std::move(entry_guard).error());
    if (!entry.value.is(ValueTag::Int)) {
        return value_error("shared_add_int requires key '" + key + "' to reference an int");
    }
    int64_t sum = 0;
    // On overflow the entry keeps its old value. Adding 2 to 40 stores and returns 42, while
    // adding 1 to 9223372036854775807 ends here with the error.
    if (__builtin_add_overflow(entry.value.as_int(), args[1].as_int(), &sum)) {
        return value_error("shared_add_int integer overflow");
    }
    entry.value = Value::from_int(sum);
    return Value::from_int(sum);
}

Value channel(std::span<const Value> args) {
    // The message carries the count received, so a call with two arguments reports "got 2".
    if (!args.empty()) return value_error("channel() expects 0 arguments, got " + std::to_string(args.size()));
    return new_channel_value();
}

}  // namespace

Result<SharedStateGuard, std::string> lock_shared_state(PoisonableMutex& entry, std::string_view op) {
    SharedStateGuard guard(entry);
    // The flag is read only once the lock is held. A guard that unwinds sets it before its own
    // lock is released, so the next holder is sure to see it.
    if (entry.poisoned) return fail(std::string(op) + ": shared state lock poisoned");  // guard unlocks on return
    return guard;
}

Result<SharedStateGuard, std::string> lock_shared_store(std::string_view op) {
    return lock_shared_state(shared_store().mutex, op);
}

std::string value_debug_text(Value value) { return format_value_debug(value); }

using MapJobSettled = Result<MapJobOutcome, std::string>;

// Shared by the job and its handles. `settled` goes from empty to filled once and is not changed
// afterwards, and `waiters` gains callbacks only while it is empty; `mutex` guards both changes.
struct MapJobState {
    std::mutex mutex;
    std::condition_variable settled_signal;
    std::optional<MapJobSettled> settled;
    std::vector<std::function<void(const MapJobSettled&)>> waiters;
};

namespace {

// Publishes once; waiters run outside the lock so they may spawn the next job.
void settle_map_job(MapJobState& state, MapJobSettled outcome) {
    std::vector<std::function<void(const MapJobSettled&)>> waiters;
    {
        std::lock_guard guard(state.mutex);
        // The first outcome wins. The cancel that follows a finished job, or a second report from
        // run_map_job, stops here.
        if (state.settled) return;
        state.settled.emplace(std::move(outcome));
        // Taking the list under the lock means a callback is either in it or finds `settled`
        // filled in on_settled, so none is missed or run twice.
        waiters.swap(state.waiters);
    }
    state.settled_signal.notify_all();
    // Reading the outcome without the lock works because it no longer changes once set.
    for (auto& waiter : waiters) waiter(*state.settled);
}

// Settles the job even when the body is stopped by a fault, so no waiter hangs.
void run_map_job(MapJobState& state, ParallelMapJob& job, const MapJobBody& body) {
    try {
        settle_map_job(state, body(job));
    } catch (const std::exception& fault) {
        // A body that throws an exception reading "boom" settles as "job panicked: boom".
        settle_map_job(state, fail("job panicked: " + std::string(fault.what())));
    } catch (...) {
        settle_map_job(state, fail(std::string("job panicked")));
    }
}

// A job dropped unrun by its pool still settles, as cancelled.
struct CancelOnDrop {
    std::shared_ptr<MapJobState> state;
    explicit CancelOnDrop(std::shared_ptr<MapJobState> s) : state(std::move(s)) {}
    CancelOnDrop(const CancelOnDrop&) = delete;
    CancelOnDrop& operator=(const CancelOnDrop&) = delete;
    ~CancelOnDrop() {
        // After a job that ran, this finds the outcome already published and changes nothing.
        if (state) settle_map_job(*state, fail(std::string("job was cancelled")));
    }
};

}  // namespace

void MapJobHandle::on_settled(std::function<void(const MapJobSettled&)> callback) const {
    {
        std::lock_guard guard(state_->mutex);
        if (!state_->settled) {
            state_->waiters.push_back(std::move(callback));
            return;
        }
    }
    // Runs after the lock is released, so the callback may itself use this handle without
    // deadlocking.
    callback(*state_->settled);
}

MapJobSettled MapJobHandle::wait() const {
    std::unique_lock guard(state_->mutex);
    // The predicate covers a job that settled before this call as well as spurious wakeups.
    state_->settled_signal.wait(guard, [&] { return state_->settled.has_value(); });
    // Returns a copy, leaving the outcome in place for other waiters and callbacks.
    return *state_->settled;
}

MapJobHandle spawn_parallel_map_job(const ParallelMapJobContext& context, size_t index, Value element,
                                    MapJobBody body) {
    // The clones are made on the calling thread, before the job is queued, because the context
    // only refers to the caller's environment.
    auto job = std::make_shared<ParallelMapJob>(
        ParallelMapJob{context.mapper.clone(), context.environment.clone(), context.capabilities, index,
                       std::move(element)});
    auto state = std::make_shared<MapJobState>();
    // Held by pointer so that copies of the closure share one guard; it fires when the last copy
    // is gone, not at each copy's end.
    auto cancel = std::make_shared<CancelOnDrop>(state);
    RuntimeHandle runtime = current_runtime_handle();
    if (!runtime) runtime = shared_runtime();
    spawn_blocking(runtime, [job, state, cancel, body = std::move(body)] {
        run_map_job(*state, *job, body);
    });
    return MapJobHandle(std::move(state));
}

// Matches names exactly. Bad arguments to a claimed name give an error value, not a decline.
NativeOutcome call_shared_state_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "shared_set") return shared_set(args);
    if (name == "shared_get") return shared_get(args);
    if (name == "shared_has") return shared_has(args);
    if (name == "shared_delete") return shared_delete(args);
    if (name == "shared_add_int") return shared_add_int(args);
    if (name == "channel") return channel(args);
    return native_not_handled();
}

}  // namespace zorv
