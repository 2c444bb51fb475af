/*
 * Builds the results of the array and dictionary builtins, and the key texts and hashes that go
 * with them. The array functions copy ranges of the input span into new vectors; searching,
 * testing and removing by value share one linear scan that decides with scalar_match. Scalars
 * become dictionary keys through one text conversion, which inverting a dictionary relies on. The
 * hashing half walks a value recursively and gives equal values equal hashes, so a matching hash
 * only nominates a candidate and the real comparison must still follow.
 */
#include "builtins/collections.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "interpreter/value_ops.hpp"

namespace zorv {

bool scalar_match(const Value& element, const Value& probe) {
    // Kinds must agree before values are looked at, so Int 1 does not match Float 1.0. Among
    // floats == decides: NaN matches nothing, itself included, and 0.0 matches -0.0.
    if (element.tag() != probe.tag()) return false;
    switch (probe.tag()) {
        case ValueTag::Int: return element.as_int() == probe.as_int();
        case ValueTag::Float: return element.as_float() == probe.as_float();
        case ValueTag::Str: return element.text() == probe.text();
        case ValueTag::Bool: return element.as_bool() == probe.as_bool();
        case ValueTag::Null: return true;
        default: return false;
    }
}

std::vector<Value> array_skip(std::span<const Value> elements, int64_t count) {
    // Negative counts are settled before the cast, which would turn them into huge unsigned
    // numbers. The minimum then keeps the iterator in range: skipping 10 of 3 elements gives an
    // empty list.
    size_t from = count <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(count), elements.size());
    return std::vector<Value>(elements.begin() + from, elements.end());
}

std::vector<Value> array_take(std::span<const Value> elements, int64_t count) {
    size_t n = count <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(count), elements.size());
    return std::vector<Value>(elements.begin(), elements.begin() + n);
}

std::vector<Value> array_chunk(std::span<const Value> elements, int64_t size) {
    std::vector<Value> chunks;
    // An empty input gives one empty chunk here, but no chunks at all when the size is positive.
    if (size <= 0) {
        chunks.push_back(value_array(std::vector<Value>(elements.begin(), elements.end())));
        return chunks;
    }
    // Capping the step at the element count keeps the additions below from wrapping for a huge
    // size. For an empty list the step is 0, so the return on the next line must come before the
    // division.
    size_t step = std::min<uint64_t>(static_cast<uint64_t>(size), elements.size());
    if (elements.empty()) return chunks;
    // Rounds up: 5 elements in steps of 2 give (5 + 1) / 2 = 3 chunks, of 2, 2 and 1 elements.
    chunks.reserve((elements.size() + step - 1) / step);
    for (size_t i = 0; i < elements.size(); i += step) {
        size_t end = std::min(elements.size(), i + step);
        chunks.push_back(value_array(std::vector<Value>(elements.begin() + i, elements.begin() + end)));
    }
    return chunks;
}

std::vector<Value> array_windows(std::span<const Value> elements, int64_t size) {
    std::vector<Value> windows;
    // The sign is tested before the unsigned cast, and the length test keeps the subtraction below
    // from wrapping. 4 elements with size 3 give 4 - 3 + 1 = 2 windows.
    if (size < 1 || static_cast<uint64_t>(size) > elements.size()) return windows;
    size_t width = static_cast<size_t>(size);
    windows.reserve(elements.size() - width + 1);
    for (size_t i = 0; i + width <= elements.size(); ++i) {
        windows.push_back(value_array(std::vector<Value>(elements.begin() + i, elements.begin() + i + width)));
    }
    return windows;
}

std::vector<Value> array_flatten(std::span<const Value> elements) {
    size_t total = 0;
    for (const Value& v : elements) total += v.is(ValueTag::Array) ? v.items().size() : 1;
    std::vector<Value> out;
    out.reserve(total);
    for (const Value& v : elements) {
        if (v.is(ValueTag::Array)) {
            out.insert(out.end(), v.items().begin(), v.items().end());
        } else {
            out.push_back(v);
        }
    }
    return out;
}

std::vector<Value> array_enumerate(std::span<const Value> elements) {
    std::vector<Value> out;
    out.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        out.push_back(value_array({Value::from_int(static_cast<int64_t>(i)), elements[i]}));
    }
    return out;
}

Result<std::vector<Value>, std::string> array_insert(std::span<const Value> elements, uint64_t index,
                                                     const Value& item) {
    // An index equal to the length is accepted and appends the item.
    if (index > elements.size()) {
        return fail("insert() index " + std::to_string(index) + " out of bounds for array of length " +
                    std::to_string(elements.size()));
    }
    std::vector<Value> out;
    out.reserve(elements.size() + 1);
    out.insert(out.end(), elements.begin(), elements.begin() + index);
    out.push_back(item);
    out.insert(out.end(), elements.begin() + index, elements.end());
    return out;
}

Result<std::pair<std::vector<Value>, Value>, std::string> array_remove_at(std::span<const Value> elements,
                                                                           uint64_t index) {
    // Unlike insertion, the length itself is refused. This also rejects every index into an empty
    // list, so size() - 1 below cannot wrap.
    if (index >= elements.size()) {
        return fail("remove_at() index " + std::to_string(index) + " out of bounds for array of length " +
                    std::to_string(elements.size()));
    }
    std::vector<Value> out;
    out.reserve(elements.size() - 1);
    out.insert(out.end(), elements.begin(), elements.begin() + index);
    out.insert(out.end(), elements.begin() + index + 1, elements.end());
    return std::pair{std::move(out), elements[index]};
}

std::vector<Value> array_remove_value(std::span<const Value> elements, const Value& probe) {
    int64_t at = array_index_of_value(elements, probe);
    // With no match the result is a full copy, not an error.
    if (at < 0) return std::vector<Value>(elements.begin(), elements.end());
    std::vector<Value> out;
    out.reserve(elements.size() - 1);
    out.insert(out.end(), elements.begin(), elements.begin() + at);
    out.insert(out.end(), elements.begin() + at + 1, elements.end());
    return out;
}

bool array_contains_value(std::span<const Value> elements, const Value& probe) {
    return array_index_of_value(elements, probe) >= 0;
}

int64_t array_index_of_value(std::span<const Value> elements, const Value& probe) {
    for (size_t i = 0; i < elements.size(); ++i) {
        if (scalar_match(elements[i], probe)) return static_cast<int64_t>(i);
    }
    return -1;
}

std::string float_key_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation of the shortest round-trip digits: 1e21 is written out.
    char buf[400];
    // The buffer fits every finite double: the largest need 309 digits before the point, the
    // smallest about 325 after it. That is why `ec` is not consulted.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, end);
}

std::optional<std::string> value_key_text(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int: return std::to_string(value.as_int());
        case ValueTag::Float: return float_key_text(value.as_float());
        case ValueTag::Str: return value.text();
        case ValueTag::Bool: return std::string(value.as_bool() ? "true" : "false");
        default: return std::nullopt;
    }
}

Value invert_dict_entries(const std::vector<std::pair<std::string, Value>>& entries) {
    DictMap map;
    for (const auto& [key, value] : entries) {
        // Different kinds can share a text: Int 1 and Str "1" both become "1", so the later of the
        // two entries replaces the earlier.
        if (std::optional<std::string> text = value_key_text(value)) {
            dict_insert(map, *text, value_string_from_str(key));
        }
    }
    return Value::new_dict(std::move(map));
}

namespace {

// The arguments are not interchangeable, so chaining calls makes the result depend on order.
// Unordered parts are therefore added up instead of chained.
uint64_t mix_hash(uint64_t a, uint64_t b) {
    uint64_t x = (a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2))) * 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 31);
}

// Numbers compare as doubles; below magnitude 2 distinct doubles can still be
// equal within the tolerance, so they share one bucket. From 2 on, the
// tolerance is below one step between doubles: equal means identical.
uint64_t number_hash(double d) {
    // NaN needs its own test because every comparison with it is false; otherwise NaNs with
    // different bits would hash apart.
    if (std::isnan(d) || std::fabs(d) < 2.0) return 0x51u;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return mix_hash(0x52u, bits);
}

// Deeper parts than this hash as one constant, the same for equal values.
constexpr size_t kHashDepth = 48;

// Use a new hasher for each top-level value: `irregular` is only ever set, never cleared, while
// the recursion runs.
struct EqualityHasher {
    bool irregular = false;

    uint64_t of(const Value& v, size_t depth) {
        if (depth > kHashDepth) return 0x53u;
        uint64_t tag = static_cast<uint64_t>(v.tag());
        switch (v.tag()) {
            // The tag is left out for numbers so that Int 5 and Float 5.0 hash alike. Large
            // integers may share a hash after rounding: 9007199254740993 becomes 9007199254740992.
            case ValueTag::Int: return number_hash(static_cast<double>(v.as_int()));
            case ValueTag::Float: return number_hash(v.as_float());
            case ValueTag::Str:
            case ValueTag::Secret: return mix_hash(tag, v.payload<StrObject>().hash());
            case ValueTag::NativeFunction: return mix_hash(tag, hash_text(v.text()));
            case ValueTag::Bool: return mix_hash(tag, v.as_bool() ? 1 : 0);
            case ValueTag::Bytes: {
                const auto& b = v.payload<BytesObject>().bytes;
                return mix_hash(tag, hash_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
            }
            case ValueTag::Result:
            case ValueTag::Option: return mix_hash(mix_hash(tag, v.flag() ? 1 : 0), of(v.inner(), depth + 1));
            case ValueTag::Array: {
                uint64_t h = mix_hash(tag, v.items().size());
                for (const Value& item : v.items()) h = mix_hash(h, of(item, depth + 1));
                return h;
            }
            case ValueTag::Tagged:
            case ValueTag::Struct: {
                const auto& record = v.payload<RecordObject>();
                uint64_t sum = 0;
                // Each key is mixed with its own value first, then the pairs are added with
                // unsigned wraparound, so field order does not matter but swapping two values
                // does.
                for (const auto& e : record.fields) sum += mix_hash(e.key->hash(), of(e.value, depth + 1));
                return mix_hash(mix_hash(tag, hash_text(record.name)), sum);
            }
            default:
                if (is_dict_kind(v.tag())) return dict(v, depth);
                // Every other kind: one bucket per kind; equals decides.
                return mix_hash(0x54u, tag);
        }
    }

    // All six kinds compare by entries under their key texts, in any order.
    uint64_t dict(const Value& v, size_t depth) {
        // Only sets the flag; the hash is still computed, and the caller has to look at both.
        if (v.is(ValueTag::FixedDict)) note_repeated_keys(v.payload<FixedDictObject>());
        auto entries = dict_entries(v);
        uint64_t sum = 0;
        for (const auto& [key, value] : *entries) sum += mix_hash(hash_text(key), of(value, depth + 1));
        return mix_hash(mix_hash(0x55u, entries->size()), sum);
    }

    void note_repeated_keys(const FixedDictObject& f) {
        std::unordered_set<std::string_view> seen;
        for (size_t i = 0; i < f.entry_count(); ++i) {
            // The set holds views into the key texts of `f`, which outlive this call. insert()
            // reports false for a text already present.
            if (!seen.insert(f.keys->keys[i]->text).second) irregular = true;
        }
    }
};

}  // namespace

EqualityHash equality_hash(const Value& value) {
    EqualityHasher hasher;
    uint64_t h = hasher.of(value, 0);
    return EqualityHash{h, hasher.irregular};
}

std::optional<int64_t> parse_int_key(std::string_view text) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    // Refuses the non-canonical zeros: "07" for its length, "-0" for its sign, while a lone "0"
    // passes.
    if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || text.front() == '-'))) return std::nullopt;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so the end must be checked too: "12x"
    // parses as 12 but ends early. "9223372036854775808" fails through `ec` because it is one past
    // the largest int64_t.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace zorv
