// Destructuring `let`: lenient by design. Missing elements and keys bind
// null, a value of the wrong kind binds null to every name, and the only
// failure is a name already declared in the same scope.
#include <charconv>
#include <limits>

#include "interpreter/mod.hpp"

namespace zorv {

namespace {

// A dense dictionary's slot number for a pattern key: base-10, optional
// sign, no overflow, not negative.
std::optional<size_t> dense_slot(std::string_view key) {
    // std::from_chars accepts no `+`, and no `-` for an unsigned target, so the sign is taken off
    // and remembered here. A second sign, as in "+-3", then fails to parse.
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    // The end pointer must reach the end of the key, or "3x" would pass as 3. An empty key or a
    // lone sign is refused too, while leading zeros are accepted: "007" gives 7.
    if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    // The number is parsed as unsigned 64-bit but held to the signed range, so 9223372036854775808
    // is refused although it fits in n.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    // "-0" still names slot 0; "-3" names none.
    if (negative && n != 0) return std::nullopt;
    return static_cast<size_t>(n);
}

// The value a dictionary-like value holds under a pattern key, or null.
Value lookup_key(const Value& v, const std::string& key) {
    // Each dictionary representation has its own lookup, but all give the same answer for a key
    // that is not there: null, never an error.
    switch (v.tag()) {
        case ValueTag::Dict: {
            const Value* found = v.dict().find(key);
            return found ? *found : Value::null();
        }
        case ValueTag::FixedDict: {
            const auto& fd = v.payload<FixedDictObject>();
            const auto& keys = fd.keys->keys;
            for (size_t i = 0; i < keys.size(); ++i) {
                // Keys and values are held in separate lists matched by position. A key whose
                // position has no value yet reads as null, so the bound check must stay.
                if (keys[i]->text == key) return i < fd.values.size() ? fd.values[i] : Value::null();
            }
            return Value::null();
        }
        case ValueTag::DenseIntDict: {
            auto slot = dense_slot(key);
            return slot && *slot < v.items().size() ? v.items()[*slot] : Value::null();
        }
        case ValueTag::DenseIntDictInt: {
            const auto& slots = v.payload<DenseIntObject>().slots;
            auto slot = dense_slot(key);
            // Null covers three cases: the key is no slot number, the slot lies past the end, or
            // the slot is empty. The order matters, since each test relies on the one before it.
            if (!slot || *slot >= slots.size() || !slots[*slot]) return Value::null();
            return Value::from_int(*slots[*slot]);
        }
        case ValueTag::DenseIntDictIntFull: {
            const auto& slots = v.payload<DenseIntFullObject>().slots;
            auto slot = dense_slot(key);
            // Slots here are plain integers with no empty state, so a range check is enough.
            return slot && *slot < slots.size() ? Value::from_int(slots[*slot]) : Value::null();
        }
        default:
            return Value::null();
    }
}

bool is_pattern_key(const std::vector<std::string>& keys, std::string_view key) {
    for (const std::string& k : keys) {
        if (k == key) return true;
    }
    return false;
}

// Every entry the pattern did not name, as a new plain dictionary.
Value rest_dict(const Value& v, const std::vector<std::string>& keys) {
    DictMap rest;
    auto add = [&](std::string_view key, Value value) {
        // Named keys are dropped here, in one place for all representations. The comparison is by
        // text, so the numbered kinds turn each slot number into decimal text before calling this.
        if (!is_pattern_key(keys, key)) dict_insert(rest, key, std::move(value));
    };
    switch (v.tag()) {
        case ValueTag::Dict:
            for (const auto& entry : v.dict()) add(entry.key->text, entry.value);
            break;
        case ValueTag::FixedDict: {
            const auto& fd = v.payload<FixedDictObject>();
            for (size_t i = 0; i < fd.entry_count(); ++i) add(fd.keys->keys[i]->text, fd.values[i]);
            break;
        }
        case ValueTag::DenseIntDict:
            for (size_t i = 0; i < v.items().size(); ++i) add(std::to_string(i), v.items()[i]);
            break;
        case ValueTag::DenseIntDictInt: {
            const auto& slots = v.payload<DenseIntObject>().slots;
            for (size_t i = 0; i < slots.size(); ++i) {
                // An empty slot is kept as a null entry, not skipped. Slots 5, empty, 7 with "0"
                // named by the pattern leave "1": null and "2": 7.
                add(std::to_string(i), slots[i] ? Value::from_int(*slots[i]) : Value::null());
            }
            break;
        }
        case ValueTag::DenseIntDictIntFull: {
            const auto& slots = v.payload<DenseIntFullObject>().slots;
            for (size_t i = 0; i < slots.size(); ++i) add(std::to_string(i), Value::from_int(slots[i]));
            break;
        }
        // A value of another kind adds nothing, so the rest name gets an empty dictionary rather
        // than null.
        default:
            break;
    }
    return Value::new_dict(std::move(rest));
}

}  // namespace

// Names are defined in pattern order, so a failure keeps what came before.
Status<std::string> Interpreter::bind_pattern(const Pattern& pattern, Value value, BindingKind kind) {
    switch (pattern.kind) {
        case Pattern::Kind::Identifier:
            return environment.define_unique(pattern.name, std::move(value), kind);
        case Pattern::Kind::Ignore:
            return Unit{};
        case Pattern::Kind::Array: {
            // A value that is not an array counts as an empty one: with count 0, each element
            // below receives null, and nested patterns pass that null down to their own names.
            const std::vector<Value>* items = value.is(ValueTag::Array) ? &value.items() : nullptr;
            size_t count = items ? items->size() : 0;
            for (size_t i = 0; i < pattern.elements.size(); ++i) {
                // The test against count also guards the pointer, which is null when the value is
                // no array.
                auto bound = bind_pattern(pattern.elements[i], i < count ? (*items)[i] : Value::null(), kind);
                // The first failure ends the whole pattern, and the recursion passes it up
                // unchanged.
                if (!bound) return bound;
            }
            if (!pattern.rest) return Unit{};
            std::vector<Value> rest;
            // Two pattern elements against five items leave the last three. With no surplus the
            // rest is an empty array, and items is not touched, which matters because it may be
            // null.
            if (count > pattern.elements.size()) rest.assign(items->begin() + pattern.elements.size(), items->end());
            return environment.define_unique(*pattern.rest, value_array(std::move(rest)), kind);
        }
        case Pattern::Kind::Dict: {
            for (const std::string& key : pattern.keys) {
                // The key serves as the variable name as well, so dictionary patterns neither
                // rename nor nest.
                auto bound = environment.define_unique(key, lookup_key(value, key), kind);
                if (!bound) return bound;
            }
            if (!pattern.rest) return Unit{};
            return environment.define_unique(*pattern.rest, rest_dict(value, pattern.keys), kind);
        }
    }
    return Unit{};
}

}  // namespace zorv
