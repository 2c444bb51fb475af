#include "interpreter/native_functions/shared_state.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "builtins/debug.hpp"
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
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The process-wide store; lock order is the store, then one entry.
struct SharedStateStore {
    PoisonableMutex mutex;
    std::unordered_map<std::string, std::shared_ptr<SharedEntry>, TextHash, std::equal_to<>> entries;
};

SharedStateStore& shared_store() {
    static SharedStateStore* store = new SharedStateStore();  // never destroyed: threads may outlive exit
    return *store;
}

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
    auto entry_guard = lock_shared_state(found->second->mutex, "shared_get.value");
    if (!entry_guard) return value_error(std::move(entry_guard).error());
    return found->second->value.clone();
}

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
    SharedEntry& entry = *found->second;
    auto entry_guard = lock_shared_state(entry.mutex, "shared_add_int.value");
    if (!entry_guard) return value_error(std::move(entry_guard).error());
    if (!entry.value.is(ValueTag::Int)) {
        return value_error("shared_add_int requires key '" + key + "' to reference an int");
    }
    int64_t sum = 0;
    if (__builtin_add_overflow(entry.value.as_int(), args[1].as_int(), &sum)) {
        return value_error("shared_add_int integer overflow");
    }
    entry.value = Value::from_int(sum);
    return Value::from_int(sum);
}

Value channel(std::span<const Value> args) {
    if (!args.empty()) return value_error("channel() expects 0 arguments, got " + std::to_string(args.size()));
    return new_channel_value();
}

}  // namespace

Result<SharedStateGuard, std::string> lock_shared_state(PoisonableMutex& entry, std::string_view op) {
    SharedStateGuard guard(entry);
    if (entry.poisoned) return fail(std::string(op) + ": shared state lock poisoned");  // guard unlocks on return
    return guard;
}

Result<SharedStateGuard, std::string> lock_shared_store(std::string_view op) {
    return lock_shared_state(shared_store().mutex, op);
}

std::string value_debug_text(Value value) { return format_value_debug(value); }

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
