/*
 * Builds the error texts for arithmetic and arity mistakes and carries out ordered comparison,
 * deep equality, truthiness and dictionary access on interpreter values. Ordered comparison first
 * checks that the operand pair is accepted, then goes to one shared routine that relies on that
 * check. Equality is a mutual recursion: equals_at picks the rule by tag, hands records, arrays
 * and dictionaries to helpers, and these call it back one level deeper, passing a too-deep answer
 * up to the caller. The dictionary kinds meet in each_dict_entry, which presents entries under
 * text keys, so differing layouts can be compared, listed or converted by the same walk. No state
 * is kept between calls.
 */
#include "interpreter/value_ops.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "support/debug_form.hpp"

namespace zorv {

// A key that is not an Int is read through text(), so callers must pass either an Int or a value
// that holds a text.
std::string missing_map_key_message(const Value& key) {
    std::string message = "Missing map key: ";
    if (key.is(ValueTag::Int)) return message + std::to_string(key.as_int());
    message += '"';
    append_debug_escaped(message, key.text(), '"');
    message += '"';
    return message;
}

// The presence of max is tested before it is read, since an absent bound means any larger count is
// accepted. With min 1, max 3 and got 4 the middle branch gives "expects 1 to 3 arguments, got 4".
std::string format_arity_error(const Arity& arity, size_t got) {
    std::string expected;
    if (arity.max && *arity.max == arity.min) {
        expected = std::to_string(arity.min);
    } else if (arity.max) {
        expected = std::to_string(arity.min) + " to " + std::to_string(*arity.max);
    } else {
        expected = "at least " + std::to_string(arity.min);
    }
    return arity.name + " expects " + expected + " arguments, got " + std::to_string(got);
}

// The chain is a std::string before op joins it, so op is appended as a character and not added as
// a number. INT64_MAX plus one reads "Integer overflow: 9223372036854775807 + 1".
std::string integer_overflow_error(int64_t left, char op, int64_t right) {
    return "Integer overflow: " + std::to_string(left) + " " + op + " " + std::to_string(right);
}

std::string unsupported_operator_error(const char* kind, char op) {
    return std::string("Unsupported ") + kind + " operator: " + op;
}

// An overflow is not an error here, unlike in int_arithmetic: 1e308 * 10 succeeds with infinity,
// and NaN operands pass through as NaN.
Result<double, std::string> float_arithmetic(char op, double left, double right) {
    switch (op) {
        case '+': return left + right;
        case '-': return left - right;
        case '*': return left * right;
        case '/':
            // -0.0 compares equal to 0.0, so both zeros are refused. A NaN divisor is not equal to
            // zero and goes on to the division.
            if (right == 0.0) return fail(std::string("Division by zero"));
            return left / right;
        case '%':
            if (right == 0.0) return fail(std::string("Modulo by zero"));
            // fmod truncates like the integer remainder and keeps the sign of the left operand:
            // -7.5 % 2 gives -1.5.
            return std::fmod(left, right);
        default: return fail(unsupported_operator_error("float", op));
    }
}

// ---- comparison -------------------------------------------------------------

std::optional<CompareOp> compare_op_from_text(std::string_view text) {
    if (text == "<") return CompareOp::Less;
    if (text == ">") return CompareOp::Greater;
    if (text == "<=") return CompareOp::LessEqual;
    if (text == ">=") return CompareOp::GreaterEqual;
    return std::nullopt;
}

const char* compare_op_text(CompareOp op) {
    switch (op) {
        case CompareOp::Less: return "<";
        case CompareOp::Greater: return ">";
        case CompareOp::LessEqual: return "<=";
        case CompareOp::GreaterEqual: return ">=";
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator is left out.
    return "?";
}

namespace {

bool is_number(const Value& v) { return v.is(ValueTag::Int) || v.is(ValueTag::Float); }

// The precondition of compare_accepted, which reads its operands without checking them again. Bool
// does not count as a number and Secret does not count as a text, so neither can be ordered.
bool comparable(const Value& left, const Value& right) {
    return (is_number(left) && is_number(right)) || (left.is(ValueTag::Str) && right.is(ValueTag::Str));
}

// Takes the operator as text so that the text form of compare_values can report an operator
// exactly as it was given, even one that is unknown.
std::string invalid_operation(const Value& left, std::string_view op, const Value& right) {
    std::string out = "Invalid binary operation: ";
    out += runtime_type_name(left);
    out += ' ';
    out += op;
    out += ' ';
    out += runtime_type_name(right);
    return out;
}

// Both operands already known to be an accepted pair. Comparisons with NaN
// come out false through the IEEE rules.
bool compare_accepted(const Value& left, CompareOp op, const Value& right) {
    // Testing the left side is enough: comparable lets a Str through only beside another Str.
    if (left.is(ValueTag::Str)) return compare_texts(left.text(), op, right.text());
    // Two integers are compared as int64_t, because a double cannot tell all large ones apart.
    if (left.is(ValueTag::Int) && right.is(ValueTag::Int)) return compare_ordered(left.as_int(), op, right.as_int());
    // In a mixed pair the integer is rounded to the nearest double first. Above 2^53 that can
    // change it: 9007199254740993 is compared as 9007199254740992.
    double a = left.is(ValueTag::Int) ? static_cast<double>(left.as_int()) : left.as_float();
    double b = right.is(ValueTag::Int) ? static_cast<double>(right.as_int()) : right.as_float();
    return compare_ordered(a, op, b);
}

}  // namespace

Result<bool, std::string> compare_values_slow(const Value& left, CompareOp op, const Value& right) {
    if (!comparable(left, right)) return fail(invalid_operation(left, compare_op_text(op), right));
    return compare_accepted(left, op, right);
}

Result<bool, std::string> compare_values(const Value& left, std::string_view op_text, const Value& right) {
    // The pair is checked before the operator is parsed, so operands that cannot be ordered give
    // the invalid operation message even when the operator is unknown too.
    if (!comparable(left, right)) return fail(invalid_operation(left, op_text, right));
    std::optional<CompareOp> op = compare_op_from_text(op_text);
    if (!op) return fail("Unknown comparison: " + std::string(op_text));
    return compare_accepted(left, *op, right);
}

// ---- equality ---------------------------------------------------------------

bool numbers_equal(double left, double right) {
    // Any comparison with NaN is false, so this return states the rule openly and leaves finite
    // values and infinities for the lines below.
    if (std::isnan(left) || std::isnan(right)) return false;
    // Infinities must not reach the subtraction: inf - inf is NaN, which would make equal
    // infinities come out unequal.
    if (std::isinf(left) || std::isinf(right)) return left == right;
    // The tolerance is absolute, about 2.2e-16. 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and are
    // equal. From 2 upward neighbouring doubles lie at least 4.4e-16 apart, so there the test
    // amounts to exact equality.
    return std::fabs(left - right) < std::numeric_limits<double>::epsilon();
}

namespace {

Equality equality_of(bool same) { return same ? Equality::Equal : Equality::Unequal; }

// Declared ahead because the container helpers below call it and it calls them.
Equality equals_at(const Value& a, const Value& b, size_t depth);

// Same size and every name of the left present in the right, equal.
Equality maps_equal(const DictMap& left, const DictMap& right, size_t depth) {
    if (left.size() != right.size()) return Equality::Unequal;
    for (const auto& e : left) {
        // The hash stored with the left entry is reused for the lookup, which relies on both maps
        // hashing names in the same way.
        const Value* other = right.find_hashed(e.key->text, e.hash);
        if (!other) return Equality::Unequal;
        Equality eq = equals_at(e.value, *other, depth + 1);
        // TooDeep is handed up unchanged instead of being turned into Unequal, so the caller can
        // tell the two apart. Whichever of them is met first decides the answer.
        if (eq != Equality::Equal) return eq;
    }
    return Equality::Equal;
}

// Sizes the walks of each_dict_entry and bounds the dense index in has_equal_entry. Dense kinds
// count their slots, empty ones included. A value of another kind gives 0.
size_t dict_entry_count(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Dict: return v.dict().size();
        case ValueTag::FixedDict: return v.payload<FixedDictObject>().entry_count();
        case ValueTag::IntDict: return v.payload<IntDictObject>().map.size();
        case ValueTag::DenseIntDict: return v.items().size();
        case ValueTag::DenseIntDictInt: return v.payload<DenseIntObject>().slots.size();
        case ValueTag::DenseIntDictIntFull: return v.payload<DenseIntFullObject>().slots.size();
        default: return 0;
    }
}

// A key text read as the decimal form of an integer, only when writing the
// integer back gives the same text ("01" and "-0" are no integer keys).
std::optional<int64_t> decimal_key(std::string_view key) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    // from_chars stops at the first character it cannot use, so the end check refuses "12a". A
    // number beyond int64_t, such as "9223372036854775808", fails through ec.
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    char buf[24];
    auto [back, ec2] = std::to_chars(buf, buf + sizeof buf, n);
    // Writing the number back catches spellings that parse but are not canonical: "01" gives 1,
    // whose text "1" differs from the key.
    if (std::string_view(buf, back - buf) != key) return std::nullopt;
    return n;
}

// The returned view points into the caller's buffer and holds only until that buffer is written
// again. The longest int64_t text, that of INT64_MIN, has 20 characters and fits in 24.
std::string_view decimal_text(char (&buf)[24], int64_t n) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return std::string_view(buf, end - buf);
}

// Calls fn(key text, value) for every entry; stops when fn does not answer
// Equal and returns that answer.
template <typename Fn>
Equality each_dict_entry(const Value& v, Fn&& fn) {
    // One buffer serves all integer keys, so each key text overwrites the one before. A callback
    // that wants to keep a key has to copy it.
    char buf[24];
    switch (v.tag()) {
        case ValueTag::Dict:
            for (const auto& e : v.dict()) {
                if (Equality r = fn(std::string_view(e.key->text), e.value); r != Equality::Equal) return r;
            }
            break;
        case ValueTag::FixedDict: {
            const auto& f = v.payload<FixedDictObject>();
            for (size_t i = 0; i < f.entry_count(); ++i) {
                // Keys and values are parallel arrays joined by index. The keys sit in a separate
                // object reached through a pointer, while the values belong to this dictionary.
                if (Equality r = fn(std::string_view(f.keys->keys[i]->text), f.values[i]); r != Equality::Equal) return r;
            }
            break;
        }
        case ValueTag::IntDict:
            for (const auto& e : v.payload<IntDictObject>().map) {
                if (Equality r = fn(decimal_text(buf, e.key), e.value); r != Equality::Equal) return r;
            }
            break;
        case ValueTag::DenseIntDict: {
            const auto& items = v.items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (Equality r = fn(decimal_text(buf, static_cast<int64_t>(i)), items[i]); r != Equality::Equal) return r;
            }
            break;
        }
        case ValueTag::DenseIntDictInt: {
            const auto& slots = v.payload<DenseIntObject>().slots;
            for (size_t i = 0; i < slots.size(); ++i) {
                // An empty slot still counts as an entry and is shown as Null. The Value is a
                // temporary of this pass, so the callback must copy it to keep it.
                Value slot = slots[i] ? Value::from_int(*slots[i]) : Value::null();
                if (Equality r = fn(decimal_text(buf, static_cast<int64_t>(i)), slot); r != Equality::Equal) return r;
            }
            break;
        }
        case ValueTag::DenseIntDictIntFull: {
            const auto& slots = v.payload<DenseIntFullObject>().slots;
            for (size_t i = 0; i < slots.size(); ++i) {
                Value slot = Value::from_int(slots[i]);
                if (Equality r = fn(decimal_text(buf, static_cast<int64_t>(i)), slot); r != Equality::Equal) return r;
            }
            break;
        }
        default: break;
    }
    return Equality::Equal;
}

// Whether the right dictionary has an entry under `key` equal to `value`.
// Hashed and dense kinds answer by direct lookup; a FixedDict shape may
// repeat a key, so it is searched in full.
Equality has_equal_entry(const Value& right, std::string_view key, const Value& value, size_t depth) {
    switch (right.tag()) {
        case ValueTag::Dict: {
            const Value* found = right.dict().find(key);
            return found ? equals_at(value, *found, depth + 1) : Equality::Unequal;
        }
        case ValueTag::FixedDict: {
            const auto& f = right.payload<FixedDictObject>();
            for (size_t i = 0; i < f.entry_count(); ++i) {
                if (f.keys->keys[i]->text != key) continue;
                Equality eq = equals_at(value, f.values[i], depth + 1);
                // Unequal only moves on to a later entry with the same key. Equal settles the
                // question, and TooDeep also ends the search.
                if (eq != Equality::Unequal) return eq;
            }
            return Equality::Unequal;
        }
        default: break;
    }
    // The remaining kinds have integer keys, so a text that is not a canonical integer cannot be
    // in them. Key "1" finds slot 1 of a dense dictionary, while "01" finds nothing.
    std::optional<int64_t> n = decimal_key(key);
    if (!n) return Equality::Unequal;
    if (right.is(ValueTag::IntDict)) {
        const Value* found = right.payload<IntDictObject>().map.find(*n);
        return found ? equals_at(value, *found, depth + 1) : Equality::Unequal;
    }
    // The negative test comes first because the cast would turn -1 into a huge unsigned number. A
    // valid index is below the slot count, which makes the unchecked accesses below legal.
    if (*n < 0 || static_cast<uint64_t>(*n) >= dict_entry_count(right)) return Equality::Unequal;
    size_t i = static_cast<size_t>(*n);
    if (right.is(ValueTag::DenseIntDict)) return equals_at(value, right.items()[i], depth + 1);
    if (right.is(ValueTag::DenseIntDictInt)) {
        const auto& slot = right.payload<DenseIntObject>().slots[i];
        // Reads an empty slot as Null, just as each_dict_entry does, so both sides of a comparison
        // see the same entry.
        return equals_at(value, slot ? Value::from_int(*slot) : Value::null(), depth + 1);
    }
    return equals_at(value, Value::from_int(right.payload<DenseIntFullObject>().slots[i]), depth + 1);
}

// The layouts may differ. A Dict with "0": 5 and "1": 7 against a DenseIntDict holding 5 and 7 has
// matching counts of 2; key "0" is read as index 0 and "1" as index 1, both values match, and the
// answer is Equal.
Equality dicts_equal(const Value& a, const Value& b, size_t depth) {
    if (dict_entry_count(a) != dict_entry_count(b)) return Equality::Unequal;
    return each_dict_entry(a, [&](std::string_view key, const Value& value) {
        return has_equal_entry(b, key, value, depth);
    });
}

Equality arrays_equal(const std::vector<Value>& a, const std::vector<Value>& b, size_t depth) {
    if (a.size() != b.size()) return Equality::Unequal;
    for (size_t i = 0; i < a.size(); ++i) {
        // Pairs of integers are settled here without a recursive call, which keeps long integer
        // arrays cheap.
        if (a[i].is(ValueTag::Int) && b[i].is(ValueTag::Int)) {
            if (a[i].as_int() != b[i].as_int()) return Equality::Unequal;
            continue;
        }
        Equality eq = equals_at(a[i], b[i], depth + 1);
        if (eq != Equality::Equal) return eq;
    }
    return Equality::Equal;
}

// The closure is compared by identity, so two functions created from one body in different
// environments are unequal even when the captured values agree.
Equality functions_equal(const FunctionObject& a, const FunctionObject& b) {
    return equality_of(a.params == b.params && a.body.id() == b.body.id() && a.closure.get() == b.closure.get());
}

Equality equals_at(const Value& start_a, const Value& start_b, size_t depth) {
    // The depth grows by one for each container entered, which bounds the native recursion. A
    // value nested beyond the limit gives TooDeep instead of exhausting the stack.
    if (depth > kMaxValueNesting) return Equality::TooDeep;
    const Value* pa = &start_a;
    const Value* pb = &start_b;
    // Chains of Result and Option are followed in a loop.
    while (pa->is(ValueTag::Result) || pa->is(ValueTag::Option)) {
        // Tag and flag must agree at every level before both sides step inward together, so b is
        // known to be a box when its inner value is read. These steps do not add to the depth.
        if (pb->tag() != pa->tag() || pb->flag() != pa->flag()) return Equality::Unequal;
        pa = &pa->inner();
        pb = &pb->inner();
    }
    const Value& a = *pa;
    const Value& b = *pb;
    switch (a.tag()) {
        case ValueTag::Int:
            // Two integers are compared exactly; the tolerance of numbers_equal applies once a
            // Float is involved, so 1 equals 1.0.
            if (b.is(ValueTag::Int)) return equality_of(a.as_int() == b.as_int());
            if (b.is(ValueTag::Float)) return equality_of(numbers_equal(static_cast<double>(a.as_int()), b.as_float()));
            return Equality::Unequal;
        case ValueTag::Float:
            if (b.is(ValueTag::Float)) return equality_of(numbers_equal(a.as_float(), b.as_float()));
            if (b.is(ValueTag::Int)) return equality_of(numbers_equal(a.as_float(), static_cast<double>(b.as_int())));
            return Equality::Unequal;
        case ValueTag::Str:
        case ValueTag::Secret:
            // Tags must match, so a Str does not equal a Secret with the same text. Sharing one
            // object answers at once and saves comparing the characters.
            return equality_of(b.tag() == a.tag() && (a.object() == b.object() || a.text() == b.text()));
        case ValueTag::Bool: return equality_of(b.is(ValueTag::Bool) && a.as_bool() == b.as_bool());
        case ValueTag::Null: return equality_of(b.is(ValueTag::Null));
        case ValueTag::Bytes:
            return equality_of(b.is(ValueTag::Bytes) && a.payload<BytesObject>().bytes == b.payload<BytesObject>().bytes);
        case ValueTag::NativeFunction: return equality_of(b.is(ValueTag::NativeFunction) && a.text() == b.text());
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef:
            if (b.tag() != a.tag()) return Equality::Unequal;
            return functions_equal(a.payload<FunctionObject>(), b.payload<FunctionObject>());
        case ValueTag::BytecodeFunction:
            return equality_of(b.is(ValueTag::BytecodeFunction) &&
                               a.payload<CompiledFunction>().same_function(b.payload<CompiledFunction>()));
        // Compared by object identity: two separately created generators are unequal even if they
        // would yield the same values.
        case ValueTag::BytecodeGenerator: return equality_of(b.is(ValueTag::BytecodeGenerator) && a.object() == b.object());
        case ValueTag::Generator:
            // Two values are equal when they share one running state, even if they are held by
            // different objects.
            return equality_of(b.is(ValueTag::Generator) &&
                               a.payload<GeneratorObject>().state.get() == b.payload<GeneratorObject>().state.get());
        case ValueTag::Tagged:
        case ValueTag::Struct: {
            // The two kinds share a payload type, so the tag check is what keeps a Tagged value
            // from equalling a Struct with the same name and fields.
            if (b.tag() != a.tag()) return Equality::Unequal;
            const auto& ra = a.payload<RecordObject>();
            const auto& rb = b.payload<RecordObject>();
            if (ra.name != rb.name) return Equality::Unequal;
            return maps_equal(ra.fields, rb.fields, depth);
        }
        case ValueTag::StructDef: {
            if (!b.is(ValueTag::StructDef)) return Equality::Unequal;
            const auto& da = a.payload<StructDefObject>();
            const auto& db = b.payload<StructDefObject>();
            // Field names are compared before the methods, so the cheap differences are found
            // without walking the method map.
            if (da.name != db.name || da.field_names != db.field_names) return Equality::Unequal;
            return maps_equal(da.methods, db.methods, depth);
        }
        case ValueTag::Array:
            if (!b.is(ValueTag::Array)) return Equality::Unequal;
            return arrays_equal(a.items(), b.items(), depth);
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull:
            // Any of the six kinds may equal any other, so only membership is checked here and not
            // the same tag.
            if (!is_dict_kind(b.tag())) return Equality::Unequal;
            return dicts_equal(a, b, depth);
        default: return Equality::Unequal;
    }
}

}  // namespace

Equality Value::equals_slow(const Value& other) const noexcept { return equals_at(*this, other, 0); }

bool Value::is_truthy_slow() const noexcept {
    switch (tag()) {
        case ValueTag::Int:
        case ValueTag::Bool: return i_ != 0;
        // NaN differs from 0.0 and is therefore truthy, while -0.0 equals it and is falsy.
        case ValueTag::Float: return f_ != 0.0;
        case ValueTag::Str:
        case ValueTag::Secret: return !text().empty();
        case ValueTag::Null: return false;
        case ValueTag::Array: return !items().empty();
        case ValueTag::Dict: return !dict().empty();
        default: return true;
    }
}

// ---- dictionary views -------------------------------------------------------

size_t dict_kind_length(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Dict: return v.dict().size();
        case ValueTag::FixedDict: return v.payload<FixedDictObject>().keys->keys.size();
        case ValueTag::IntDict: return v.payload<IntDictObject>().map.size();
        case ValueTag::DenseIntDict: return v.items().size();
        case ValueTag::DenseIntDictInt: return v.payload<DenseIntObject>().slots.size();
        case ValueTag::DenseIntDictIntFull: return v.payload<DenseIntFullObject>().slots.size();
        default: return 0;
    }
}

std::optional<std::vector<std::pair<std::string, Value>>> dict_entries(const Value& value) {
    if (!is_dict_kind(value.tag())) return std::nullopt;
    std::vector<std::pair<std::string, Value>> out;
    out.reserve(dict_entry_count(value));
    each_dict_entry(value, [&](std::string_view key, const Value& v) {
        // The key has to become a string of its own, since the view may point into the walk's
        // reused buffer. Copying the value also keeps it beyond the temporaries made for dense
        // integer slots.
        out.emplace_back(std::string(key), v);
        // Equal is merely the signal to go on; another answer would stop the walk early and drop
        // the remaining entries.
        return Equality::Equal;
    });
    return out;
}

// Gives nothing for Dict and FixedDict, which already have text keys, as well as for values that
// are no dictionary. A DenseIntDict holding 7 and 8 becomes "0": 7 and "1": 8, and empty integer
// slots become Null entries.
std::optional<Value> to_plain_dict(const Value& value) {
    ValueTag t = value.tag();
    if (!is_dict_kind(t) || t == ValueTag::Dict || t == ValueTag::FixedDict) return std::nullopt;
    DictMap map;
    map.reserve(dict_entry_count(value));
    each_dict_entry(value, [&](std::string_view key, const Value& v) {
        dict_insert(map, key, v);
        return Equality::Equal;
    });
    return Value::new_dict(std::move(map));
}

// The pointer leads into the dictionary's own storage, so it must not outlive the value or a
// change to it. Integer-keyed kinds give null even for a decimal key they hold.
const Value* dict_get(const Value& value, std::string_view key) {
    if (value.is(ValueTag::Dict)) return value.dict().find(key);
    if (value.is(ValueTag::FixedDict)) {
        const auto& f = value.payload<FixedDictObject>();
        const auto& keys = f.keys->keys;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The first matching key decides, even if the key is repeated later. A key with no
            // value at its index counts as missing.
            if (keys[i]->text == key) return i < f.values.size() ? &f.values[i] : nullptr;
        }
    }
    return nullptr;
}

Value optional_field_of(const Value& object, std::string_view name) {
    const Value* found = object.is(ValueTag::Struct) ? object.payload<RecordObject>().fields.find(name)
                                                     : dict_get(object, name);
    // The result is a copy, so it does not depend on the object staying alive. An absent field and
    // one that holds Null look the same to the caller.
    return found ? *found : Value::null();
}

ThrownError thrown_error_of(const Value& value) {
    if (value.is(ValueTag::Str) || value.is(ValueTag::Error)) return {value.text(), std::nullopt};
    const Value* message = nullptr;
    const Value* cause = nullptr;
    std::string fallback = "error";
    if (value.is(ValueTag::Struct)) {
        const RecordObject& record = value.payload<RecordObject>();
        message = record.fields.find("message");
        cause = record.fields.find("cause");
        // Prepared before the message is examined, since it is needed both when "message" is
        // absent and when it is not a text. A struct named Io with message 5 says "Io error".
        fallback = record.name + " error";
    } else {
        // dict_get answers null for values that are no dictionary, so a thrown number needs no
        // branch of its own and ends with "error" and no cause.
        message = dict_get(value, "message");
        cause = dict_get(value, "cause");
    }
    ThrownError thrown{message && message->is(ValueTag::Str) ? message->text() : std::move(fallback), std::nullopt};
    // A cause of any type is taken as it is. An entry holding Null still sets the optional, which
    // keeps it distinct from an absent cause.
    if (cause) thrown.cause = *cause;
    return thrown;
}

}  // namespace zorv
