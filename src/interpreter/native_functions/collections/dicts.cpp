// Dictionary natives over the six kinds. To scripts they are one kind of
// dictionary: keys come back as text (integer keys and dense slots as their
// decimal text), listings are in key order, and operations that do not fit a
// compact kind convert it to a hashed one.
#include <algorithm>
#include <string>
#include <vector>

#include "builtins/collections.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

// Used both for a first argument that is neither an array nor a dictionary and for a key that is
// not text on a text-keyed dictionary.
const char* kRemoveMessage = "remove() requires an array or dictionary-like value with a valid key/item";
const char* kGetDefaultMessage = "get_default() requires 3 arguments: dict, key, default_value";

// Wraps the string object the dictionary already holds, where the integer overload has to build
// new decimal text for each key.
Value key_value(const StrRef& key) { return Value::from_object(ValueTag::Str, key); }
Value key_value(int64_t key) { return value_string_from_owned(std::to_string(key)); }

// An integer key of an IntDict or a dense kind: an Int, or canonical text.
std::optional<int64_t> int_key(const Value& key) {
    // Other tags give no key, and a Float is not truncated: 2.0 does not find key 2.
    if (key.is(ValueTag::Int)) return key.as_int();
    if (key.is(ValueTag::Str)) return parse_int_key(key.text());
    return std::nullopt;
}

// Only for the three dense kinds. The default branch reads any remaining tag as
// DenseIntDictIntFull, so a caller that may hold something else has to test is_dense or
// is_dict_kind first.
size_t slot_count(const Value& d) {
    switch (d.tag()) {
        case ValueTag::DenseIntDict: return d.items().size();
        case ValueTag::DenseIntDictInt: return d.payload<DenseIntObject>().slots.size();
        default: return d.payload<DenseIntFullObject>().slots.size();
    }
}

bool is_dense(ValueTag tag) {
    return tag == ValueTag::DenseIntDict || tag == ValueTag::DenseIntDictInt || tag == ValueTag::DenseIntDictIntFull;
}

// The value a dense slot hands out: Null for an empty slot.
Value slot_value(const Value& d, size_t i) {
    switch (d.tag()) {
        case ValueTag::DenseIntDict: return d.items()[i];
        case ValueTag::DenseIntDictInt: {
            const auto& slot = d.payload<DenseIntObject>().slots[i];
            return slot ? Value::from_int(*slot) : Value::null();
        }
        // This kind stores plain integers with no mark for an empty slot, so each slot in range
        // has a value.
        default: return Value::from_int(d.payload<DenseIntFullObject>().slots[i]);
    }
}

// Turns a key into a slot index, or nothing when it is not an integer or lies outside the slots.
// With three slots, 0 to 2 pass while 3 and -1 do not; with no slots, every key is refused.
// Callers can index with the result without another range check.
std::optional<size_t> dense_slot(const Value& d, const Value& key) {
    std::optional<int64_t> k = int_key(key);
    if (!k || *k < 0 || static_cast<uint64_t>(*k) >= slot_count(d)) return std::nullopt;
    return static_cast<size_t>(*k);
}

// ---- listing ----------------------------------------------------------------

enum class Listing : uint8_t { Keys, Values, Items };

// Builds one element of a listing: the key, the value, or a two-element array of both. The key is
// taken by value so that it can be moved into the result.
Value listed(Listing what, Value key, const Value& value) {
    switch (what) {
        case Listing::Keys: return key;
        case Listing::Values: return value;
        default: return value_array({std::move(key), value});
    }
}

// Sorts pointers rather than entries, so the map keeps its insertion order and no value is copied.
// The pointers lead into the given vector and hold only while it is neither changed nor destroyed.
template <typename Entry, typename KeyLess>
std::vector<const Entry*> sorted_entries(const std::vector<Entry>& entries, KeyLess less) {
    std::vector<const Entry*> order;
    order.reserve(entries.size());
    for (const Entry& e : entries) order.push_back(&e);
    std::sort(order.begin(), order.end(), less);
    return order;
}

// Sorts indexes, because keys and values sit in parallel vectors and must stay matched. With keys
// b, a, c and an entry count of 2 over values 1, 2, Keys gives a, b, c while Values gives 2, 1.
std::vector<Value> list_fixed(Listing what, const FixedDictObject& f) {
    // Keys lists every key; values and items only the pairs that exist.
    size_t n = what == Listing::Keys ? f.keys->keys.size() : f.entry_count();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // The stable sort leaves equal key texts in their stored order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return f.keys->keys[a]->text < f.keys->keys[b]->text; });
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i : order) {
        Value key = key_value(f.keys->keys[i]);
        // The Keys case must not reach f.values[i]: its indexes run over all keys and can pass the
        // end of the values. The conditional evaluates only the chosen side, so the key is also
        // moved just once.
        out.push_back(what == Listing::Keys ? std::move(key) : listed(what, std::move(key), f.values[i]));
    }
    return out;
}

// Shared by keys, values and items, which keeps their orders in step: element i of each belongs to
// the same key whenever they list the same entries.
std::vector<Value> list_entries(Listing what, const Value& d) {
    std::vector<Value> out;
    switch (d.tag()) {
        case ValueTag::Dict: {
            // Text order, so "10" comes before "9" here.
            auto order = sorted_entries(d.dict().entries(), [](const auto* a, const auto* b) { return a->key->text < b->key->text; });
            out.reserve(order.size());
            for (const auto* e : order) out.push_back(listed(what, key_value(e->key), e->value));
            return out;
        }
        case ValueTag::FixedDict: return list_fixed(what, d.payload<FixedDictObject>());
        case ValueTag::IntDict: {
            const auto& map = d.payload<IntDictObject>().map;
            // Numeric order, so 9 comes before 10 even though both are handed out as text.
            auto order = sorted_entries(map.entries(), [](const auto* a, const auto* b) { return a->key < b->key; });
            out.reserve(order.size());
            for (const auto* e : order) out.push_back(listed(what, key_value(e->key), e->value));
            return out;
        }
        default:
            // A value that is no dictionary lists as empty instead of failing.
            if (!is_dense(d.tag())) return out;
            out.reserve(slot_count(d));
            for (size_t i = 0; i < slot_count(d); ++i) {
                // Slots are already in key order and need no sort. An empty slot is listed too,
                // with Null as its value.
                out.push_back(listed(what, key_value(static_cast<int64_t>(i)), slot_value(d, i)));
            }
            return out;
    }
}

// Like values and items, answers an empty array when called without arguments and ignores
// arguments after the first.
NativeOutcome native_keys(NativeContext&, std::string_view, Args args) {
    return value_array(args.empty() ? std::vector<Value>{} : list_entries(Listing::Keys, args[0]));
}

NativeOutcome native_values(NativeContext&, std::string_view, Args args) {
    return value_array(args.empty() ? std::vector<Value>{} : list_entries(Listing::Values, args[0]));
}

NativeOutcome native_items(NativeContext&, std::string_view, Args args) {
    return value_array(args.empty() ? std::vector<Value>{} : list_entries(Listing::Items, args[0]));
}

// ---- lookups ----------------------------------------------------------------

const Value* fixed_find(const FixedDictObject& f, std::string_view key) {
    const auto& keys = f.keys->keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The first matching key decides. A key whose index is past the end of the values counts
        // as absent, so has_key can answer 0 for a name that keys lists.
        if (keys[i]->text == key) return i < f.values.size() ? &f.values[i] : nullptr;
    }
    return nullptr;
}

// A Str key keeps its hash, so a lookup does not hash the text again.
const Value* find_text_key(const DictMap& map, const Value& key) {
    // The payload read requires a Str key, which look_up tests before calling. The key's stored
    // hash must come from the same hash function the map uses.
    return map.find_hashed(key.text(), key.payload<StrObject>().hash());
}

// What get answers: the value, the default, or Null for a key the
// text-keyed kinds cannot hold (`bad_key` tells get_default to refuse).
struct Lookup {
    // Kept apart from a Null value: a key that holds Null is found, and has_key answers 1 for it.
    std::optional<Value> found;
    bool bad_key = false;
};

// The single lookup behind get, get_default and has_key. An Int key counts as bad for the
// text-keyed kinds at this point; the family's dispatch has turned it into text before these
// natives run, so 5 arrives as "5".
Lookup look_up(const Value& d, const Value& key) {
    switch (d.tag()) {
        case ValueTag::Dict:
            if (!key.is(ValueTag::Str)) return {std::nullopt, true};
            if (const Value* v = find_text_key(d.dict(), key)) return {*v};
            return {};
        case ValueTag::FixedDict:
            if (!key.is(ValueTag::Str)) return {std::nullopt, true};
            if (const Value* v = fixed_find(d.payload<FixedDictObject>(), key.text())) return {*v};
            return {};
        case ValueTag::IntDict: {
            std::optional<int64_t> k = int_key(key);
            // An unusable key is a plain miss here, not a bad key, so get and get_default both
            // answer their default.
            if (!k) return {};
            if (const Value* v = d.payload<IntDictObject>().map.find(*k)) return {*v};
            return {};
        }
        default:
            // Any slot in range counts as found, even an empty one: get then answers Null rather
            // than the default.
            if (std::optional<size_t> slot = dense_slot(d, key)) return {slot_value(d, *slot)};
            return {};
    }
}

NativeOutcome native_get(NativeContext&, std::string_view, Args args) {
    // Too few arguments or a first argument that is no dictionary give Null, where get_default
    // fails with a message.
    if (args.size() < 2 || !is_dict_kind(args[0].tag())) return Value::null();
    Lookup lookup = look_up(args[0], args[1]);
    if (lookup.found) return std::move(*lookup.found);
    // Tested before the default, so get on a text-keyed dictionary with a Float key answers Null
    // even when a third argument is given.
    if (lookup.bad_key) return Value::null();
    return args.size() > 2 ? args[2] : Value::null();
}

NativeOutcome native_get_default(NativeContext&, std::string_view, Args args) {
    if (args.size() < 3 || !is_dict_kind(args[0].tag())) return native_failure(kGetDefaultMessage);
    Lookup lookup = look_up(args[0], args[1]);
    if (lookup.found) return std::move(*lookup.found);
    if (lookup.bad_key) return native_failure(kGetDefaultMessage);
    return args[2];
}

NativeOutcome native_has_key(NativeContext&, std::string_view, Args args) {
    if (args.size() < 2 || !is_dict_kind(args[0].tag())) return Value::from_int(0);
    // Tests whether something was found, not what it is, so a stored 0 or Null still answers 1.
    return Value::from_int(look_up(args[0], args[1]).found ? 1 : 0);
}

// ---- rebuilding -------------------------------------------------------------

// A FixedDict's pairs as a Dict map; a repeated key keeps its later value.
DictMap fixed_as_map(const FixedDictObject& f) {
    DictMap map;
    map.reserve(f.entry_count());
    for (size_t i = 0; i < f.entry_count(); ++i) map.insert_or_assign(f.keys->keys[i], f.values[i]);
    return map;
}

// The maps without one key, the rest in the order they were inserted.
std::pair<DictMap, Value> dict_without(const DictMap& map, std::string_view key) {
    DictMap out;
    out.reserve(map.size());
    // The answer when the key never turns up. The FixedDict path relies on it, since it does not
    // look for the key first.
    Value removed = Value::from_int(0);
    for (const auto& e : map.entries()) {
        if (e.key->text == key) {
            removed = e.value;
            continue;
        }
        out.insert_hashed(e.key, e.hash, e.value);
    }
    return {std::move(out), std::move(removed)};
}

std::pair<IntDictMap, Value> int_dict_without(const IntDictMap& map, int64_t key) {
    IntDictMap out;
    out.reserve(map.size());
    Value removed = Value::from_int(0);
    for (const auto& e : map.entries()) {
        if (e.key == key) {
            removed = e.value;
            continue;
        }
        out.insert_hashed(e.key, e.hash, e.value);
    }
    return {std::move(out), std::move(removed)};
}

// The script gets both results in one array, the remaining dictionary first and the removed value
// second, because the dictionary it passed in is not changed.
NativeOutcome removed_pair(Value rest, Value removed) { return value_array({std::move(rest), std::move(removed)}); }

// A missing key is no failure: the second element is then 0, which looks the same as a removed
// value of 0. Only a key that is not text on a text-keyed kind fails.
NativeOutcome remove_from_dict(const Value& d, const Value& key) {
    switch (d.tag()) {
        case ValueTag::Dict: {
            if (!key.is(ValueTag::Str)) return native_failure(kRemoveMessage);
            // Looking first avoids a rebuild when nothing would be removed; the dictionary itself
            // is handed back.
            if (!d.dict().find(key.text())) return removed_pair(d, Value::from_int(0));
            auto [rest, removed] = dict_without(d.dict(), key.text());
            return removed_pair(Value::new_dict(std::move(rest)), std::move(removed));
        }
        case ValueTag::FixedDict: {
            if (!key.is(ValueTag::Str)) return native_failure(kRemoveMessage);
            // The result is a Dict even when the key is absent, because the conversion comes
            // before the search.
            auto [rest, removed] = dict_without(fixed_as_map(d.payload<FixedDictObject>()), key.text());
            return removed_pair(Value::new_dict(std::move(rest)), std::move(removed));
        }
        case ValueTag::IntDict: {
            const auto& map = d.payload<IntDictObject>().map;
            std::optional<int64_t> k = int_key(key);
            if (!k || !map.find(*k)) return removed_pair(d, Value::from_int(0));
            auto [rest, removed] = int_dict_without(map, *k);
            return removed_pair(value_int_dict(std::move(rest)), std::move(removed));
        }
        default: {
            std::optional<size_t> slot = dense_slot(d, key);
            if (!slot) return removed_pair(d, Value::from_int(0));
            // Closing the gap would renumber the later keys, so the rest becomes an IntDict.
            // Removing key 1 from slots 10, 20, 30 gives keys 0 and 2 with 10 and 30, and 20 as
            // the removed value. Empty slots among the rest become entries holding Null.
            IntDictMap rest;
            rest.reserve(slot_count(d));
            for (size_t i = 0; i < slot_count(d); ++i) {
                if (i != *slot) rest.insert_or_assign(static_cast<int64_t>(i), slot_value(d, i));
            }
            return removed_pair(value_int_dict(std::move(rest)), slot_value(d, *slot));
        }
    }
}

NativeOutcome native_remove(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 2) return count_failure(name, 2, args.size());
    // Arrays go first because they share the name but remove by value, not by key.
    if (args[0].is(ValueTag::Array)) return value_array(array_remove_value(args[0].items(), args[1]));
    if (!is_dict_kind(args[0].tag())) return native_failure(kRemoveMessage);
    return remove_from_dict(args[0], args[1]);
}

bool is_text_keyed(ValueTag tag) { return tag == ValueTag::Dict || tag == ValueTag::FixedDict; }

DictMap text_keyed_map(const Value& d) {
    // Returns a map of its own in both cases, so merge can add to it without touching the
    // argument.
    return d.is(ValueTag::Dict) ? d.dict() : fixed_as_map(d.payload<FixedDictObject>());
}

// Adds d's pairs to a map that may already have entries. A Dict's entries carry their hashes with
// them; a FixedDict's pairs go in by key, and there a later value replaces an earlier one.
void insert_text_keyed(DictMap& map, const Value& d) {
    if (d.is(ValueTag::Dict)) {
        for (const auto& e : d.dict().entries()) map.insert_hashed(e.key, e.hash, e.value);
        return;
    }
    const auto& f = d.payload<FixedDictObject>();
    for (size_t i = 0; i < f.entry_count(); ++i) map.insert_or_assign(f.keys->keys[i], f.values[i]);
}

// Two dense dictionaries of one kind: b's slots over a's, as long as the longer.
Value merge_dense(const Value& a, const Value& b) {
    size_t n = std::max(slot_count(a), slot_count(b));
    size_t from_b = slot_count(b);
    switch (a.tag()) {
        case ValueTag::DenseIntDict: {
            std::vector<Value> slots(n);
            for (size_t i = 0; i < n; ++i) slots[i] = i < from_b ? b.items()[i] : a.items()[i];
            return value_dense_int_dict(std::move(slots));
        }
        case ValueTag::DenseIntDictInt: {
            const auto& left = a.payload<DenseIntObject>().slots;
            const auto& right = b.payload<DenseIntObject>().slots;
            std::vector<std::optional<int64_t>> slots(n);
            for (size_t i = 0; i < n; ++i) slots[i] = i < from_b ? right[i] : left[i];
            return value_dense_int_dict_int(std::move(slots));
        }
        default: {
            const auto& left = a.payload<DenseIntFullObject>().slots;
            const auto& right = b.payload<DenseIntFullObject>().slots;
            std::vector<int64_t> slots(n);
            for (size_t i = 0; i < n; ++i) slots[i] = i < from_b ? right[i] : left[i];
            return value_dense_int_dict_int_full(std::move(slots));
        }
    }
}

// Any pairing: both sides' entries under their key texts; never fails.
Value merge_entries(Args args) {
    DictMap map;
    for (size_t i = 0; i < 2 && i < args.size(); ++i) {
        // An argument that yields no entries is skipped, so its side adds nothing to the result.
        if (auto entries = dict_entries(args[i])) {
            for (auto& [key, value] : *entries) dict_insert(map, key, std::move(value));
        }
    }
    return Value::new_dict(std::move(map));
}

NativeOutcome native_merge(NativeContext&, std::string_view, Args args) {
    // One argument gives a Dict of its entries and none gives an empty Dict; neither is an error.
    if (args.size() < 2) return merge_entries(args);
    const Value& a = args[0];
    const Value& b = args[1];
    // Pairs of matching kinds are tried first because they keep their own key form. What is left,
    // such as an IntDict with a Dict or two different dense kinds, falls through to merge_entries
    // and becomes a Dict under text keys.
    if (is_text_keyed(a.tag()) && is_text_keyed(b.tag())) {
        DictMap map = text_keyed_map(a);
        insert_text_keyed(map, b);
        return Value::new_dict(std::move(map));
    }
    if (a.is(ValueTag::IntDict) && b.is(ValueTag::IntDict)) {
        // A copy, so the additions below do not reach the first argument.
        IntDictMap map = a.payload<IntDictObject>().map;
        for (const auto& e : b.payload<IntDictObject>().map.entries()) map.insert_hashed(e.key, e.hash, e.value);
        return value_int_dict(std::move(map));
    }
    if (is_dense(a.tag()) && a.tag() == b.tag()) return merge_dense(a, b);
    return merge_entries(args);
}

NativeOutcome native_invert(NativeContext&, std::string_view, Args args) {
    if (args.empty() || !is_dict_kind(args[0].tag())) return native_failure("invert() requires a dict argument");
    // The dereference depends on dict_entries giving entries for every tag that is_dict_kind
    // accepts; a new kind has to be added to both.
    return invert_dict_entries(*dict_entries(args[0]));
}

}  // namespace

// The span refers to a static array, so it stays valid after the return and the dispatch can keep
// the names as views. update shares merge's native and likewise returns a new dictionary instead
// of changing its first argument.
std::span<const NamedNative> dict_natives() {
    static constexpr NamedNative kNatives[] = {
        {"keys", native_keys},
        {"values", native_values},
        {"items", native_items},
        {"has_key", native_has_key},
        {"get", native_get},
        {"get_default", native_get_default},
        {"remove", native_remove},
        {"merge", native_merge},
        {"update", native_merge},
        {"invert", native_invert},
    };
    return kNatives;
}

}  // namespace zorv::collections
