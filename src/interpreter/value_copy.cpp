/*
 * Copies interpreter values into a self-contained tree and builds values back from such a tree, so
 * that data can cross to another task or thread. On the way out, a recursive converter charges a
 * caller-owned budget and checks the depth at each node; one refused node makes the whole
 * conversion return nullopt. On the way in, value_from_sendable switches on the tag, moves the
 * payload out and recurses into the children, partly through the helpers above it. Both directions
 * rely on the same pairing of tag and payload type, so they have to change together.
 */
#include "interpreter/value_copy.hpp"

namespace zorv {

namespace {

SendableValue make_sendable(SendableTag tag) {
    SendableValue s;
    s.tag = tag;
    return s;
}

// Holds the budget by reference, so one count serves the whole recursion and the caller sees what
// is left afterwards, even when the conversion fails.
class ToSendable {
public:
    explicit ToSendable(uint64_t& budget) : budget_(budget) {}

    // Each call handles one node and passes depth + 1 to its children. An array of three ints
    // costs four units: one for the array and one per element. With a budget of 3 the last element
    // finds 0 left, so the whole array is refused and the budget stays at 0.
    std::optional<SendableValue> convert(const Value& v, uint64_t depth) {
        // Both limits are tested before the decrement, so the unsigned budget can't wrap below
        // zero. Counting from depth 0, levels 0 to 63 pass and level 64 is refused.
        if (depth >= kSendableMaxDepth || budget_ == 0) return std::nullopt;
        --budget_;
        switch (v.tag()) {
            case ValueTag::Int: return scalar(SendableTag::Int, v.as_int());
            case ValueTag::Float: return scalar(SendableTag::Float, v.as_float());
            case ValueTag::Bool: {
                SendableValue s = make_sendable(SendableTag::Bool);
                s.flag = v.as_bool();
                return s;
            }
            case ValueTag::Null: return make_sendable(SendableTag::Null);
            case ValueTag::Str: return scalar(SendableTag::Str, v.text());
            case ValueTag::Secret: return scalar(SendableTag::Secret, v.text());
            case ValueTag::NativeFunction: return scalar(SendableTag::NativeFunction, v.text());
            case ValueTag::Bytes: return scalar(SendableTag::Bytes, v.payload<BytesObject>().bytes);
            case ValueTag::Array: return list(SendableTag::Array, v.items(), depth);
            case ValueTag::DenseIntDict: return list(SendableTag::DenseIntDict, v.items(), depth);
            case ValueTag::Dict: return dict(SendableTag::Dict, v.dict(), depth);
            case ValueTag::FixedDict: return fixed_dict(v.payload<FixedDictObject>(), depth);
            case ValueTag::IntDict: return int_dict(v.payload<IntDictObject>().map, depth);
            // The integer slots are copied as one block, so the dict costs a single unit however
            // many slots it has. DenseIntDict differs: its elements are charged one by one.
            case ValueTag::DenseIntDictInt: return scalar(SendableTag::DenseIntDictInt, v.payload<DenseIntObject>().slots);
            case ValueTag::DenseIntDictIntFull:
                return scalar(SendableTag::DenseIntDictIntFull, v.payload<DenseIntFullObject>().slots);
            case ValueTag::Tagged: return named(SendableTag::Tagged, v.payload<RecordObject>(), depth);
            case ValueTag::Struct: return named(SendableTag::Struct, v.payload<RecordObject>(), depth);
            case ValueTag::Result:
            case ValueTag::Option: {
                // The box is a node of its own, so Ok(5) costs two units and the 5 sits one level
                // deeper.
                std::optional<SendableValue> inner = convert(v.inner(), depth + 1);
                if (!inner) return std::nullopt;
                SendableValue s = make_sendable(v.is(ValueTag::Result) ? SendableTag::Result : SendableTag::Option);
                s.flag = v.flag();
                // A SendableValue can't contain itself by value, so the single inner value travels
                // in a one-element vector, which boxed_from unpacks.
                std::vector<SendableValue> box;
                box.push_back(std::move(*inner));
                s.payload = std::move(box);
                return s;
            }
            default: return std::nullopt;
        }
    }

private:
    // The type of the argument selects the variant alternative, and it must be the one that take()
    // asks for under the same tag. The parameter is by value: a stored vector is copied once into
    // it, while a freshly built list is moved all the way.
    template <typename T>
    static SendableValue scalar(SendableTag tag, T value) {
        SendableValue s = make_sendable(tag);
        s.payload = std::move(value);
        return s;
    }

    std::optional<SendableValue> list(SendableTag tag, const std::vector<Value>& items, uint64_t depth) {
        std::vector<SendableValue> out;
        out.reserve(items.size());
        for (const Value& item : items) {
            std::optional<SendableValue> s = convert(item, depth + 1);
            // The first refusal drops the elements converted so far, but the units they used stay
            // spent.
            if (!s) return std::nullopt;
            out.push_back(std::move(*s));
        }
        return scalar(tag, std::move(out));
    }

    // Appends entries in the map's iteration order and copies the key text, so no key object is
    // shared. On false, out may be partly filled; both callers discard it.
    bool entries_of(const DictMap& map, uint64_t depth, SendableValue::Entries& out) {
        out.reserve(map.size());
        for (const auto& e : map) {
            std::optional<SendableValue> s = convert(e.value, depth + 1);
            if (!s) return false;
            out.emplace_back(e.key->text, std::move(*s));
        }
        return true;
    }

    std::optional<SendableValue> dict(SendableTag tag, const DictMap& map, uint64_t depth) {
        SendableValue::Entries out;
        if (!entries_of(map, depth, out)) return std::nullopt;
        return scalar(tag, std::move(out));
    }

    std::optional<SendableValue> fixed_dict(const FixedDictObject& f, uint64_t depth) {
        // Keys and values are parallel arrays joined by index. The loop runs over the values, so
        // with fewer keys it would read past the end of the key list, and with more it would lose
        // some.
        if (f.keys->keys.size() != f.values.size()) return std::nullopt;
        SendableValue::Entries out;
        out.reserve(f.values.size());
        for (size_t i = 0; i < f.values.size(); ++i) {
            std::optional<SendableValue> s = convert(f.values[i], depth + 1);
            if (!s) return std::nullopt;
            out.emplace_back(f.keys->keys[i]->text, std::move(*s));
        }
        return scalar(SendableTag::FixedDict, std::move(out));
    }

    std::optional<SendableValue> int_dict(const IntDictMap& map, uint64_t depth) {
        SendableValue::IntEntries out;
        out.reserve(map.size());
        for (const auto& e : map) {
            std::optional<SendableValue> s = convert(e.value, depth + 1);
            if (!s) return std::nullopt;
            out.emplace_back(e.key, std::move(*s));
        }
        return scalar(SendableTag::IntDict, std::move(out));
    }

    std::optional<SendableValue> named(SendableTag tag, const RecordObject& r, uint64_t depth) {
        SendableValue::Named out{r.name, {}};
        if (!entries_of(r.fields, depth, out.fields)) return std::nullopt;
        return scalar(tag, std::move(out));
    }

    uint64_t& budget_;
};

template <typename T>
T take(SendableValue& s) {
    if (T* p = std::get_if<T>(&s.payload)) return std::move(*p);
    return T{};
}

DictMap map_from_entries(SendableValue::Entries entries) {
    DictMap map;
    map.reserve(entries.size());
    for (auto& [key, value] : entries) {
        // If a key occurs twice in the entries, the later value replaces the earlier one.
        map.insert_or_assign(make_text(std::move(key)), value_from_sendable(std::move(value)));
    }
    return map;
}

std::vector<Value> values_from(std::vector<SendableValue> items) {
    std::vector<Value> out;
    out.reserve(items.size());
    for (SendableValue& item : items) out.push_back(value_from_sendable(std::move(item)));
    return out;
}

Value boxed_from(SendableValue& s, bool is_result) {
    auto box = take<std::vector<SendableValue>>(s);
    // An empty box becomes null, because front() on an empty vector is undefined.
    Value inner = box.empty() ? Value::null() : value_from_sendable(std::move(box.front()));
    if (is_result) return s.flag ? value_ok(std::move(inner)) : value_err(std::move(inner));
    return s.flag ? value_some(std::move(inner)) : Value::from_object(ValueTag::Option, Ref<BoxObject>::make(std::move(inner)));
}

}  // namespace

// The depth is where counting starts, not a limit: a caller passing 60 leaves room for four
// levels, 60 to 63.
std::optional<SendableValue> value_to_sendable(const Value& value, uint64_t depth, uint64_t& budget) {
    return ToSendable(budget).convert(value, depth);
}

// Consumes the tree, so callers move it in to avoid copying every node. Recursion has no depth
// check of its own; a tree made by value_to_sendable has at most 64 levels.
Value value_from_sendable(SendableValue s) {
    switch (s.tag) {
        case SendableTag::Int: return Value::from_int(take<int64_t>(s));
        case SendableTag::Float: return Value::from_float(take<double>(s));
        case SendableTag::Bool: return Value::from_bool(s.flag);
        case SendableTag::Null: return Value::null();
        case SendableTag::Str: return value_string_from_owned(take<std::string>(s));
        case SendableTag::Secret: return value_secret(take<std::string>(s));
        case SendableTag::NativeFunction: return value_native_function(take<std::string>(s));
        case SendableTag::Bytes: return value_bytes(take<std::vector<uint8_t>>(s));
        case SendableTag::Array: return value_array(values_from(take<std::vector<SendableValue>>(s)));
        case SendableTag::DenseIntDict: return value_dense_int_dict(values_from(take<std::vector<SendableValue>>(s)));
        case SendableTag::DenseIntDictInt: return value_dense_int_dict_int(take<std::vector<std::optional<int64_t>>>(s));
        case SendableTag::DenseIntDictIntFull: return value_dense_int_dict_int_full(take<std::vector<int64_t>>(s));
        case SendableTag::Dict: return Value::new_dict(map_from_entries(take<SendableValue::Entries>(s)));
        // Entries go into two vectors in step, so index i matches in both, and slot order and
        // repeated keys survive. A map in between would merge the repeats.
        case SendableTag::FixedDict: {
            auto entries = take<SendableValue::Entries>(s);
            std::vector<StrRef> keys;
            std::vector<Value> values;
            keys.reserve(entries.size());
            values.reserve(entries.size());
            for (auto& [key, value] : entries) {
                keys.push_back(make_text(std::move(key)));
                values.push_back(value_from_sendable(std::move(value)));
            }
            return value_fixed_dict(std::move(values), Ref<KeyListObject>::make(std::move(keys)));
        }
        case SendableTag::IntDict: {
            auto entries = take<SendableValue::IntEntries>(s);
            IntDictMap map;
            map.reserve(entries.size());
            for (auto& [key, value] : entries) map.insert_or_assign(key, value_from_sendable(std::move(value)));
            return value_int_dict(std::move(map));
        }
        case SendableTag::Tagged:
        case SendableTag::Struct: {
            auto named = take<SendableValue::Named>(s);
            DictMap fields = map_from_entries(std::move(named.fields));
            if (s.tag == SendableTag::Tagged) return value_tagged(std::move(named.name), std::move(fields));
            return value_struct(std::move(named.name), std::move(fields));
        }
        case SendableTag::Result: return boxed_from(s, true);
        case SendableTag::Option: return boxed_from(s, false);
    }
    // Reached only if the tag holds a number outside the enum, since each enumerator returns
    // above.
    return Value::null();
}

}  // namespace zorv
