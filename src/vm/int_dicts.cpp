// Integer-keyed dictionary representations. A dictionary keyed 0, 1, 2, ...
// is kept as a list (of raw integers while every value is one), any other
// integer-keyed one as an IntDict, the rest as text-keyed maps; writes move
// a dictionary between them, never back towards the denser forms.
#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "vm/data_ops.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/hashmap_profile.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// Room kept by a slot list grown from an empty dictionary, so a loop that
// fills it does not reallocate early on.
constexpr size_t kDenseIntSlotReserve = 131072;

std::string decimal(int64_t n) { return std::to_string(n); }

// Accepts a text only when the whole of it is one int64: "12x" stops before the end,
// "9223372036854775808" is out of range, and both give nullopt. A leading '-' parses, a leading
// '+' does not, which the two callers below build on.
std::optional<int64_t> parse_signed(std::string_view text) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

// A text counts as an integer key only when printing the integer gives the same text back. "7" and
// "-7" pass, while "07", "-0" and "+7" stay texts; otherwise "07" and "7" would fall on one entry
// and the key's spelling would be lost.
std::optional<int64_t> canonical_int_key(std::string_view text) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    // The size test lets a lone "0" through. A lone "-" passes both tests here and is turned down
    // by the parse.
    if (text.size() > 1 && (text[0] == '0' || (text[0] == '-' && text[1] == '0'))) return std::nullopt;
    return parse_signed(text);
}

// Looser than canonical_int_key: "+5" gives 5 and "007" gives 7, so the result must not stand in
// for a dictionary key's text.
std::optional<int64_t> plain_int_parse(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // With the '+' gone, "+-5" would otherwise parse as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    return parse_signed(text);
}

// An Int is its own key, a text is one only in canonical form, and any other kind of index has no
// integer key.
std::optional<int64_t> int_key_of(const Value& index) {
    if (index.is(ValueTag::Int)) return index.as_int();
    if (index.is(ValueTag::Str)) return canonical_int_key(index.text());
    return std::nullopt;
}


// ---- conversions ----------------------------------------------------------------

DictMap dense_values_to_dict(const std::vector<Value>& values) {
    DictMap map;
    map.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) dict_insert(map, decimal(static_cast<int64_t>(i)), values[i]);
    return map;
}

// An empty slot is an entry whose value is null, not a missing key, so {0: 4, 1: null} keeps both
// its keys in text form.
DictMap dense_int_slots_to_dict(const std::vector<std::optional<int64_t>>& slots) {
    DictMap map;
    map.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        dict_insert(map, decimal(static_cast<int64_t>(i)), slots[i] ? Value::from_int(*slots[i]) : Value::null());
    }
    return map;
}

DictMap full_ints_to_dict(const std::vector<int64_t>& slots) {
    DictMap map;
    map.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) dict_insert(map, decimal(static_cast<int64_t>(i)), Value::from_int(slots[i]));
    return map;
}

DictMap int_map_to_dict(const IntDictMap& source) {
    DictMap map;
    map.reserve(source.size());
    for (const auto& entry : source) dict_insert(map, decimal(entry.key), entry.value);
    return map;
}

// Copies entry_count() pairs, matching key i of the shared key list with value i, and shares the
// key texts rather than rebuilding them.
DictMap fixed_dict_to_dict(const FixedDictObject& fixed) {
    DictMap map;
    size_t count = fixed.entry_count();
    map.reserve(count);
    for (size_t i = 0; i < count; ++i) map.insert_or_assign(fixed.keys->keys[i], fixed.values[i]);
    return map;
}

IntDictMap dense_values_to_int_map(const std::vector<Value>& values) {
    IntDictMap map;
    map.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) map.insert_or_assign(static_cast<int64_t>(i), values[i]);
    return map;
}

IntDictMap dense_int_slots_to_int_map(const std::vector<std::optional<int64_t>>& slots) {
    IntDictMap map;
    map.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        map.insert_or_assign(static_cast<int64_t>(i), slots[i] ? Value::from_int(*slots[i]) : Value::null());
    }
    return map;
}

IntDictMap full_ints_to_int_map(const std::vector<int64_t>& slots) {
    IntDictMap map;
    map.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) map.insert_or_assign(static_cast<int64_t>(i), Value::from_int(slots[i]));
    return map;
}

std::vector<Value> dense_int_slots_to_dense_values(const std::vector<std::optional<int64_t>>& slots) {
    std::vector<Value> values;
    // One more than the length, because write_dense_slots may append right after converting; an
    // exact fit would make that append reallocate at once.
    values.reserve(slots.size() + 1);
    for (const auto& slot : slots) values.push_back(slot ? Value::from_int(*slot) : Value::null());
    return values;
}

std::vector<Value> full_ints_to_dense_values(const std::vector<int64_t>& slots) {
    std::vector<Value> values;
    values.reserve(slots.size() + 1);
    for (int64_t slot : slots) values.push_back(Value::from_int(slot));
    return values;
}

// Each raw integer becomes a filled slot, so a null can then be stored beside them. The spare
// place serves the append that may follow in write_full_ints.
std::vector<std::optional<int64_t>> full_ints_to_dense_int_slots(const std::vector<int64_t>& slots) {
    std::vector<std::optional<int64_t>> converted;
    converted.reserve(slots.size() + 1);
    for (int64_t slot : slots) converted.emplace_back(slot);
    return converted;
}

std::vector<std::optional<int64_t>> new_dense_int_slots(size_t n) {
    std::vector<std::optional<int64_t>> slots;
    // With a 16-byte optional the reserve comes to 131072 * 16 = 2 MiB, exactly kHugePageBytes, so
    // the first append past it already takes the fourfold growth of grow_for_append.
    slots.reserve(std::max(n, kDenseIntSlotReserve));
    // The n slots start out empty, which reads as null: new_dense_int_slots(1) is the dictionary
    // {0: null} as it stands.
    slots.resize(n);
    return slots;
}

// ---- the write rules --------------------------------------------------------------

namespace {

// The default branch takes the container to be the full integer form, so the tag must have passed
// is_dense_kind first.
size_t dense_length(const Value& container) {
    switch (container.tag()) {
        case ValueTag::DenseIntDict: return container.items().size();
        case ValueTag::DenseIntDictInt: return container.payload<DenseIntObject>().slots.size();
        default: return container.payload<DenseIntFullObject>().slots.size();
    }
}

// Every entry of a dense container, keyed by position.
IntDictMap dense_to_int_map(const Value& container) {
    switch (container.tag()) {
        case ValueTag::DenseIntDict: return dense_values_to_int_map(container.items());
        case ValueTag::DenseIntDictInt: return dense_int_slots_to_int_map(container.payload<DenseIntObject>().slots);
        default: return full_ints_to_int_map(container.payload<DenseIntFullObject>().slots);
    }
}

bool is_dense_kind(ValueTag tag) {
    return tag == ValueTag::DenseIntDict || tag == ValueTag::DenseIntDictInt || tag == ValueTag::DenseIntDictIntFull;
}

constexpr size_t kHugePageBytes = size_t{1} << 21;

// Flags the whole huge pages inside a fresh buffer for the kernel to back
// with huge pages, where it offers them; the first touch of each then costs
// one fault instead of 512.
void advise_huge_pages(void* data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    // The start is rounded up and the end down, so no page shared with a neighbouring allocation
    // is flagged. A buffer from 3 MiB to 11 MiB has the range 4 MiB to 10 MiB flagged.
    const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
    // A buffer holding no whole huge page can have last at or below first, and the unsigned
    // difference would then wrap. The result of madvise is ignored because it is a hint: on
    // failure the memory works with ordinary pages.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// A full list of a huge page or more grows fourfold into a buffer flagged
// before anything is copied into it: filling a large dictionary in a loop
// otherwise spends most of its time faulting in fresh pages and copying.
// Room not yet written costs address space only.
template <typename T>
void grow_for_append(std::vector<T>& list) {
    // Leaves the growth to push_back while there is room, or while the full buffer is smaller than
    // one huge page.
    if (list.size() < list.capacity() || list.capacity() * sizeof(T) < kHugePageBytes) return;
    std::vector<T> grown;
    grown.reserve(list.capacity() * 4);
    // The advice has to come before the assign below, whose writes are the first touch of the
    // pages. The assign fits the reserved capacity, so it fills this same buffer and does not
    // allocate another.
    advise_huge_pages(grown.data(), grown.capacity() * sizeof(T));
    grown.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    // The old buffer goes with `grown` at the end of the scope.
    list.swap(grown);
}

// Replaces element k, or appends it when k is the length.
template <typename T>
void write_at(std::vector<T>& list, size_t k, T item) {
    // Needs k <= size: a larger k would be appended at the end, under the wrong key.
    // change_form_for_int_key keeps this by moving a dictionary to IntDict before a write that
    // would leave a gap.
    if (k < list.size()) {
        list[k] = std::move(item);
    } else {
        grow_for_append(list);
        list.push_back(std::move(item));
    }
}

// Every representation of a dictionary is one dictionary to the script,
// and so is it to the nesting message.
constexpr const char* kDictionary = "updating dictionary entry";
constexpr const char* kFixed = kDictionary;
constexpr const char* kInteger = kDictionary;
constexpr const char* kDense = kDictionary;

// Counts writes indexed by an Int; a text index such as "3" that lands in a dense slot goes
// uncounted.
void count_int_write(const Value& index, HashMapCounter counter) {
    if (index.is(ValueTag::Int)) count_hashmap_access(counter);
}

// The text under which an index is stored in a text-keyed map.
StrRef key_text(Vm* vm, const Value& index) {
    // The index must be a Str or an Int, as whatever is not a text is read as an integer. Without
    // a VM the key text is built on the spot.
    if (index.is(ValueTag::Str)) return index.shared_text();
    return vm ? vm->int_key_string(index.as_int()) : make_text(decimal(index.as_int()));
}

// Turns a container into a Dict holding `map`, then inserts the entry.
const char* into_dict(Value& container, DictMap map, StrRef key, Value value) {
    // The caller has built `map` from the container's old form by the time this runs, so the old
    // form can be replaced here. An entry already under the key is overwritten.
    map.insert_or_assign(std::move(key), std::move(value));
    container = Value::new_dict(std::move(map));
    return kDictionary;
}

// The first write at key 0 of an empty dictionary picks the dense form by
// the value's kind.
const char* first_dense_write(Value& container, Value value) {
    // The key is not passed and is taken to be 0. An Int starts the raw integer list, a null needs
    // the form with optional slots, and any other value starts a list of Values.
    if (value.is(ValueTag::Int)) {
        container = value_dense_int_dict_int_full({value.as_int()});
    } else if (value.is(ValueTag::Null)) {
        container = value_dense_int_dict_int(new_dense_int_slots(1));
    } else {
        std::vector<Value> items;
        items.push_back(std::move(value));
        container = value_dense_int_dict(std::move(items));
    }
    return kInteger;
}

const char* write_dict(Vm* vm, Value& container, const Value& index, Value value) {
    if (index.is(ValueTag::Int)) {
        count_hashmap_access(HashMapCounter::SetDictIntKey);
        // Right for key 0 alone: change_form_for_int_key has to run first, as it turns an empty
        // dictionary into an IntDict for any other integer key. A text key, even "0", leaves the
        // dictionary text-keyed.
        if (container.dict().empty()) return first_dense_write(container, std::move(value));
    }
    DictMap& map = container.mut_dict();
    if (index.is(ValueTag::Str)) {
        write_text_entry(map, index, std::move(value));
        return kDictionary;
    }
    map.insert_or_assign(key_text(vm, index), std::move(value));
    return kDictionary;
}

const char* write_fixed(Vm* vm, Value& container, const Value& index, Value value) {
    const FixedDictObject& fixed = container.payload<FixedDictObject>();
    // The same start as for an empty Dict, with the same need that the key be 0.
    if (index.is(ValueTag::Int) && fixed.keys->keys.empty() && fixed.values.empty()) {
        return first_dense_write(container, std::move(value));
    }
    StrRef key = key_text(vm, index);
    const std::vector<StrRef>& keys = fixed.keys->keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Keys are matched by their text, so an Int index 5 finds a key spelled "5".
        if (keys[i]->text != key->text) continue;
        // The key is listed but has no value yet, so there is no place to overwrite and the write
        // goes on to the Dict conversion.
        if (i >= fixed.values.size()) break;
        // Overwriting an existing entry leaves the key list alone, so the dictionary keeps its
        // fixed form; a new key would not fit and turns it into a Dict.
        container.mut_payload<FixedDictObject>().values[i] = std::move(value);
        return kFixed;
    }
    return into_dict(container, fixed_dict_to_dict(fixed), std::move(key), std::move(value));
}

const char* write_int_dict(Value& container, const Value& index, Value value) {
    if (index.is(ValueTag::Int)) {
        count_hashmap_access(HashMapCounter::SetIntDict);
        container.mut_payload<IntDictObject>().map.insert_or_assign(index.as_int(), std::move(value));
        return kInteger;
    }
    // A text index is not parsed here, even when it spells an integer: the whole map becomes
    // text-keyed. Writing "7" into {7: a} still replaces that entry, since key 7 turns into the
    // text "7" first.
    return into_dict(container, int_map_to_dict(container.payload<IntDictObject>().map), index.shared_text(),
                     std::move(value));
}

const char* write_dense_values(Value& container, const Value& index, std::optional<int64_t> key, Value value) {
    // An Int index has a key in every case, so an index without one is a text such as "name" or
    // "01", and only a text-keyed Dict can hold it.
    if (!key) {
        return into_dict(container, dense_values_to_dict(container.items()), index.shared_text(), std::move(value));
    }
    count_int_write(index, HashMapCounter::SetDenseIntDict);
    // A position cannot be negative, so the entries move to an IntDict under their positions: [a,
    // b] written at -1 becomes {0: a, 1: b, -1: value}. This also has to come before the cast to
    // size_t below.
    if (*key < 0) {
        IntDictMap map = dense_values_to_int_map(container.items());
        map.insert_or_assign(*key, std::move(value));
        container = value_int_dict(std::move(map));
        return kInteger;
    }
    write_at(container.mut_items(), static_cast<size_t>(*key), std::move(value));
    return kDense;
}

const char* write_dense_slots(Value& container, const Value& index, std::optional<int64_t> key, Value value) {
    const auto& slots = container.payload<DenseIntObject>().slots;
    if (!key) return into_dict(container, dense_int_slots_to_dict(slots), index.shared_text(), std::move(value));
    count_int_write(index, HashMapCounter::SetDenseIntDictInt);
    if (*key < 0) {
        IntDictMap map = dense_int_slots_to_int_map(slots);
        map.insert_or_assign(*key, std::move(value));
        container = value_int_dict(std::move(map));
        return kInteger;
    }
    size_t k = static_cast<size_t>(*key);
    // Integers and nulls fit the slots as they are, a null as an empty slot. Any other kind of
    // value widens the list: [1, empty] written with "x" at 2 becomes the Values [1, null, "x"].
    if (value.is(ValueTag::Int) || value.is(ValueTag::Null)) {
        std::optional<int64_t> slot;
        if (value.is(ValueTag::Int)) slot = value.as_int();
        write_at(container.mut_payload<DenseIntObject>().slots, k, slot);
        return kDense;
    }
    // `slots` refers into the container, so it is copied out before the container is assigned.
    std::vector<Value> values = dense_int_slots_to_dense_values(slots);
    write_at(values, k, std::move(value));
    container = value_dense_int_dict(std::move(values));
    return kInteger;
}

const char* write_full_ints(Value& container, const Value& index, std::optional<int64_t> key, Value value) {
    const auto& slots = container.payload<DenseIntFullObject>().slots;
    if (!key) return into_dict(container, full_ints_to_dict(slots), index.shared_text(), std::move(value));
    // Shares its counter with the optional-slot form, so the profile does not tell the two apart.
    count_int_write(index, HashMapCounter::SetDenseIntDictInt);
    if (*key < 0) {
        IntDictMap map = full_ints_to_int_map(slots);
        map.insert_or_assign(*key, std::move(value));
        container = value_int_dict(std::move(map));
        return kInteger;
    }
    size_t k = static_cast<size_t>(*key);
    if (value.is(ValueTag::Int)) {
        write_at(container.mut_payload<DenseIntFullObject>().slots, k, value.as_int());
        return kDense;
    }
    // Raw integers have no way to say null, so the list widens by one step only, to optional
    // slots: [4, 5] with null written at 1 becomes [4, empty].
    if (value.is(ValueTag::Null)) {
        std::vector<std::optional<int64_t>> converted = full_ints_to_dense_int_slots(slots);
        // The empty slot is spelled with its full type because write_at deduces T from both the
        // list and the item, and std::nullopt would give a conflicting one.
        write_at(converted, k, std::optional<int64_t>());
        container = value_dense_int_dict_int(std::move(converted));
        return kInteger;
    }
    std::vector<Value> values = full_ints_to_dense_values(slots);
    write_at(values, k, std::move(value));
    container = value_dense_int_dict(std::move(values));
    return kInteger;
}

}  // namespace

// Prepares a dictionary for a write at an integer key without writing anything. It must come
// before write_dict_entry, whose dense writers expect a key no greater than the length and whose
// empty-dictionary path expects key 0.
void change_form_for_int_key(Value& container, const Value& index) {
    ValueTag tag = container.tag();
    // Only a dense kind reads a text key as a number: a text keyed write
    // into any other dictionary parses nothing.
    if (!index.is(ValueTag::Int) && !is_dense_kind(tag)) return;
    std::optional<int64_t> key = int_key_of(index);
    if (!key) return;
    if (is_dense_kind(tag)) {
        size_t n = dense_length(container);
        // With n = 3 the keys 0 to 3 stay dense, 3 being an append, while 4 or -1 moves the
        // entries to an IntDict. The sign is tested first, so the cast sees no negative key.
        if (*key < 0 || static_cast<uint64_t>(*key) > n) container = value_int_dict(dense_to_int_map(container));
        return;
    }
    // Key 0 is left alone so that the write itself can pick a dense form by the value's kind.
    if (!index.is(ValueTag::Int) || *key == 0) return;
    // A text-keyed dictionary with entries keeps its form and stores the integer as text; an
    // IntDict matches neither test and stays as it is.
    bool empty = (tag == ValueTag::Dict && container.dict().empty()) ||
                 (tag == ValueTag::FixedDict && container.payload<FixedDictObject>().keys->keys.empty());
    if (empty) container = value_int_dict(IntDictMap());
}

// Stores one entry, changing the container's form when the key or value does not fit it, and
// returns the wording for the nesting message. The container must be a dictionary, as the default
// branch reads it as the full integer form. `vm` may be null.
const char* write_dict_entry(Vm* vm, Value& container, const Value& index, Value value) {
    switch (container.tag()) {
        case ValueTag::Dict: return write_dict(vm, container, index, std::move(value));
        case ValueTag::FixedDict: return write_fixed(vm, container, index, std::move(value));
        case ValueTag::IntDict: return write_int_dict(container, index, std::move(value));
        // Only the dense forms are given int_key_of, so "2" addresses slot 2 in them but remains a
        // text for the three forms above.
        case ValueTag::DenseIntDict: return write_dense_values(container, index, int_key_of(index), std::move(value));
        case ValueTag::DenseIntDictInt: return write_dense_slots(container, index, int_key_of(index), std::move(value));
        default: return write_full_ints(container, index, int_key_of(index), std::move(value));
    }
}

}  // namespace zorv
