#include "interpreter/native_functions/shared_state.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "interpreter/channels.hpp"

namespace zorv {

namespace {

// One stored value behind its own lock, so a reader copying it out and an
// adder updating it never race.
struct SharedEntry {
    std::mutex mutex;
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
    std::mutex mutex;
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
    std::lock_guard guard(store.mutex);
    store.entries.insert_or_assign(args[0].text(), std::make_shared<SharedEntry>(args[1].clone()));
    return Value::from_bool(true);
}

Value shared_get(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_get requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_get key must be a string");
    SharedStateStore& store = shared_store();
    std::lock_guard guard(store.mutex);
    auto found = store.entries.find(std::string_view(args[0].text()));
    if (found == store.entries.end()) return value_error("shared_get key '" + args[0].text() + "' not found");
    std::lock_guard entry_guard(found->second->mutex);
    return found->second->value.clone();
}

Value shared_has(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_has requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_has key must be a string");
    SharedStateStore& store = shared_store();
    std::lock_guard guard(store.mutex);
    return Value::from_bool(store.entries.find(std::string_view(args[0].text())) != store.entries.end());
}

Value shared_delete(std::span<const Value> args) {
    if (args.size() != 1) return value_error("shared_delete requires one key argument");
    if (!args[0].is(ValueTag::Str)) return value_error("shared_delete key must be a string");
    SharedStateStore& store = shared_store();
    std::lock_guard guard(store.mutex);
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
    std::lock_guard guard(store.mutex);
    auto found = store.entries.find(std::string_view(key));
    if (found == store.entries.end()) return value_error("shared_add_int key '" + key + "' not found");
    SharedEntry& entry = *found->second;
    std::lock_guard entry_guard(entry.mutex);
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
