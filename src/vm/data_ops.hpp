#pragma once
// Operations on containers shared by the VM's data instructions: index
// reads, integer-key rules and the representation changes of dictionary
// writes. Plain functions over values; the handlers add the stack work.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "interpreter/value_nesting.hpp"
#include "interpreter/value_ops.hpp"
#include "support/result.hpp"

namespace zorv {

struct Vm;

// ---- integer keys (int_dicts.cpp) ------------------------------------------

// The integer a text denotes when it is the canonical decimal form (no
// sign but a leading minus, no leading zeros, no "-0"); else nothing.
std::optional<int64_t> canonical_int_key(std::string_view text);
// A plain signed decimal parse: optional sign, leading zeros allowed.
std::optional<int64_t> plain_int_parse(std::string_view text);

// The integer key an index denotes: an Int, or a canonical text.
std::optional<int64_t> int_key_of(const Value& index);

// Conversions between dictionary representations; each builds new storage.
DictMap dense_values_to_dict(const std::vector<Value>& values);
DictMap dense_int_slots_to_dict(const std::vector<std::optional<int64_t>>& slots);
DictMap full_ints_to_dict(const std::vector<int64_t>& slots);
DictMap int_map_to_dict(const IntDictMap& map);
DictMap fixed_dict_to_dict(const FixedDictObject& fixed);
IntDictMap dense_values_to_int_map(const std::vector<Value>& values);
IntDictMap dense_int_slots_to_int_map(const std::vector<std::optional<int64_t>>& slots);
IntDictMap full_ints_to_int_map(const std::vector<int64_t>& slots);
std::vector<Value> dense_int_slots_to_dense_values(const std::vector<std::optional<int64_t>>& slots);
std::vector<Value> full_ints_to_dense_values(const std::vector<int64_t>& slots);
std::vector<std::optional<int64_t>> full_ints_to_dense_int_slots(const std::vector<int64_t>& slots);
// n holes, with room for the slot lists that grow from an empty dictionary.
std::vector<std::optional<int64_t>> new_dense_int_slots(size_t n);

// Changes a container's representation before an index write with this
// index (gaps and negative keys leave the dense forms; an empty dictionary
// written at a non-zero integer key becomes an IntDict). Never fails.
void change_form_for_int_key(Value& container, const Value& index);
// The same, told inline for the commonest write, a text key into a Dict,
// which changes nothing.
inline void prepare_int_key_write(Value& container, const Value& index) {
    if (index.is(ValueTag::Str) && container.is(ValueTag::Dict)) return;
    change_form_for_int_key(container, index);
}

// Writes one dictionary entry by the representation rules. The container
// is one of the six dictionary kinds, the index an Int or a Str. Answers
// the nesting-check context of the update. `vm` supplies shared key texts
// for integer keys written into a Dict (null: a fresh text per write).
const char* write_dict_entry(Vm* vm, Value& container, const Value& index, Value value);

// Where the last `get_default`, `get` or `has_key` found a text key's
// entry, for the write that so often follows (`d[k] = get_default(d, k, 0)
// + 1`) to take it without probing again. Only a hint: a write checks the
// entry it names holds its key, so nothing needs to forget it.
struct TextEntryHint {
    const DictMap* map = nullptr;
    size_t position = 0;
};
inline thread_local TextEntryHint text_entry_hint;

inline void note_text_entry(const DictMap& map, const Value* found) {
    const char* first = reinterpret_cast<const char*>(&map.entries().front().value);
    size_t position = static_cast<size_t>(reinterpret_cast<const char*>(found) - first) / sizeof(DictMap::Entry);
    text_entry_hint = {&map, position};
}

// The commonest of those writes, a text key into a Dict, inline: an entry
// already there takes the value without a new hold on the key, a new one
// is looked up once.
[[gnu::always_inline]] inline void write_text_entry(DictMap& map, const Value& key, Value&& value) {
    uint64_t hash = key.payload<StrObject>().hash();
    if (TextEntryHint hint = text_entry_hint; hint.map == &map && hint.position < map.size()) {
        const DictMap::Entry& entry = map.entries()[hint.position];
        if (entry.hash == hash && TextKeyTraits::same(entry.key, key.text())) {
            map.value_at(hint.position) = std::move(value);
            return;
        }
    }
    if (Value* found = const_cast<Value*>(map.find_hashed(key.text(), hash))) {
        *found = std::move(value);
    } else {
        map.insert_absent(key.shared_text(), hash, std::move(value));
    }
}

// A dictionary literal from (key, value) pairs popped last first.
using KeyedPairs = std::vector<std::pair<StrRef, Value>>;
Value dict_from_popped_pairs(KeyedPairs& pairs);
// The key text of a dictionary literal's key: a text, or an Int by its
// decimal form, as an index write takes it; nothing for any other kind.
std::optional<StrRef> literal_dict_key(const Value& key);

// A literal of known keys with its values in key order: a FixedDict, or a
// Dict when the keys repeat or are too many; with its nesting context.
struct KeyedLiteral {
    Value value;
    const char* context;
};
KeyedLiteral keyed_literal(Ref<KeyListObject> keys, std::vector<Value> values);

// The element write of IndexSet on `container` itself: the nesting
// context of the update, or the message that ends the run. Every check
// comes before the first change.
Result<const char*, std::string> vm_write_index(Vm* vm, Value& container, const Value& index, Value value);

// Whether a value is one of the six dictionary representations.

// ---- index reads (index_read.cpp) ------------------------------------------

// The element of a container at an index, or the failure message.
Result<Value, std::string> vm_index_value(const Value& container, const Value& index);
// A position within `length`, a negative one counting from the end;
// nothing where an element read would be out of bounds.
std::optional<size_t> sequence_position(int64_t index, size_t length);
// The bytes of the character an element read of a text gives at `index`,
// where they lie; nothing where the read is out of bounds.
std::optional<std::string_view> text_character_at(const Value& text, int64_t index);
// The entry of a Dict or FixedDict under a text key, where it lies; null
// when there is none.
const Value* text_keyed_find(const Value& container, std::string_view key);

// The field of a struct or tagged record by name. Records hold few fields,
// so they are scanned by cached hash and compared inline, without a call.
inline Value* record_field(DictMap& fields, const StrRef& name) {
    uint64_t hash = name->hash();
    const std::string& text = name->text;
    if (fields.size() > 16) return fields.find(text);
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& entry = fields.entries()[i];
        if (entry.hash != hash) continue;
        const std::string& key = entry.key->text;
        if (entry.key.get() == name.get()) return &fields.value_at(i);
        if (key.size() != text.size()) continue;
        size_t j = 0;
        while (j < key.size() && key[j] == text[j]) ++j;
        if (j == key.size()) return &fields.value_at(i);
    }
    return nullptr;
}
inline const Value* record_field(const DictMap& fields, const StrRef& name) {
    return record_field(const_cast<DictMap&>(fields), name);
}

// The immortal one-character texts of the ASCII characters (below 128),
// so that indexing a text allocates nothing and compares by address
// (index_read.cpp). Inline: the per-character loops read one per step.
const std::array<Value, 128>* make_ascii_texts();
inline const Value& ascii_char_text(unsigned char c) noexcept {
    static const std::array<Value, 128>* const table = make_ascii_texts();
    return (*table)[c & 0x7F];
}

// ---- nesting (index_write.cpp) ---------------------------------------------

// The nesting of a record whose fields all tell their depth (one more than
// its depth, 1 when empty), else 0.
uint16_t counted_record_nesting(const RecordObject& record);
// One more than the deepest of `count` values when each tells its depth
// without a walk and all fit the limit, else 0 (patterns.cpp).
uint16_t told_nesting(const Value* values, size_t count) noexcept;
// Whether a stored collection that fits still fits with the item added
// to it: the item sits one level deeper than the collection's elements.
bool added_item_fits(const Value& item);
// Whether a collection just built, held only by its builder, is within
// the data nesting limit, its nesting recorded when it can be; the
// interpreter's literals are checked by it too.
bool fresh_collection_fits(Value& collection);
// "Maximum data nesting depth of 4096 exceeded while {context}".
std::string data_nesting_message(std::string_view context);
// Pushes a collection just built, refusing it (as the depth-checked push
// does) when it is nested too deeply.
enum class Flow : uint8_t;
Flow push_new_collection(Vm& vm, Value collection, std::string_view context);

}  // namespace zorv
