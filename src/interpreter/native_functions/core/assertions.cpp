// The assertions of the core family: a pass gives true, a failure is an
// error the runtime raises as a script error.
#include "builtins/format.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/core/core.hpp"

namespace zorv {

namespace {

NativeOutcome passed() { return Value::from_bool(true); }

// A non-string message is ignored rather than refused.
NativeOutcome assert_condition(std::span<const Value> args) {
    if (args.empty()) return native_failure("assert requires at least 1 argument: condition");
    if (args.size() > 2) return native_failure("assert() expects at most 2 arguments: condition, [message]");
    std::optional<std::string_view> message;
    // The optional keeps a missing message apart from an empty one, and assertion_outcome is
    // handed that difference. The view borrows the text of args[1].
    if (args.size() == 2 && args[1].is(ValueTag::Str)) message = args[1].text();
    // Truthiness decides here, so the condition need not be a Bool; assert_true and assert_false
    // are stricter and refuse other kinds.
    auto outcome = assertion_outcome(args[0].is_truthy(), message);
    if (!outcome) return native_failure(std::move(outcome).error());
    return passed();
}

// "Assertion failed: {prefix}{first}{middle}{second}" with debug forms.
// A dictionary literal is a FixedDict on the VM and a Dict on the
// interpreter; scripts see one kind of dictionary, so both read "Dict".
Result<Unit, std::string> shown_debug_text(const Value& value, std::string& out) {
    // Appends to `out` and leaves what is already there. A literal with two entries reads "Dict{2
    // keys}": the count is shown, not the entries.
    if (!value.is(ValueTag::FixedDict)) return value.debug_text(out);
    out += "Dict{" + std::to_string(value.payload<FixedDictObject>().entry_count()) + " keys}";
    return Unit{};
}

// Gives a failure on every path: the finished message, or the error met while rendering one of the
// values.
NativeOutcome failed_with(const char* prefix, const Value& first, const char* middle, const Value& second) {
    std::string message = "Assertion failed: ";
    message += prefix;
    auto status = shown_debug_text(first, message);
    // The second value is rendered only if the first succeeded; after an error the half-built
    // message is dropped and the error goes out in its place.
    if (status) {
        message += middle;
        status = shown_debug_text(second, message);
    }
    if (!status) return native_failure(std::move(status).error());
    return native_failure(std::move(message));
}

// 1 equals 1.0 here, as deep equality has it.
NativeOutcome assert_equal(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("assert_equal requires 2 arguments: actual, expected");
    // Equality has three outcomes. TooDeep is tested on its own because falling through would
    // report values that could not be compared as values that differ.
    Equality equality = args[0].equals(args[1]);
    if (equality == Equality::TooDeep) return native_failure(value_nesting_error("comparing values"));
    if (equality == Equality::Equal) return passed();
    // The arguments arrive as (actual, expected) but the message names the expected value first,
    // hence the swapped order.
    return failed_with("expected ", args[1], ", got ", args[0]);
}

// Any name other than "assert_true" is handled as assert_false, so the caller must have settled
// the name already.
NativeOutcome assert_bool(std::string_view name, std::span<const Value> args) {
    bool want = name == "assert_true";
    if (args.size() != 1) return native_failure(std::string(name) + " requires exactly 1 argument");
    if (!args[0].is(ValueTag::Bool)) return native_failure(std::string(name) + " requires a boolean argument");
    if (args[0].as_bool() == want) return passed();
    return native_failure(want ? "Assertion failed: expected true, got false" : "Assertion failed: expected false, got true");
}

// An Int, or a string that reads as one exactly.
std::optional<int64_t> integer_item(const Value& item) {
    // A Float has no integer form here, even 1.0, so it is not found as a key of an integer
    // dictionary.
    if (item.is(ValueTag::Int)) return item.as_int();
    if (item.is(ValueTag::Str)) return parse_decimal_int(item.text());
    return std::nullopt;
}

// The keys of a dense dictionary are its positions: length 3 holds 0, 1 and 2, and an empty one
// holds none. Negative numbers are turned down before the cast to unsigned.
bool in_dense_range(const Value& item, size_t length) {
    auto index = integer_item(item);
    return index && *index >= 0 && static_cast<uint64_t>(*index) < length;
}

// Compares key texts one by one, so the cost grows with the number of entries.
bool fixed_dict_has_key(const FixedDictObject& f, std::string_view key) {
    for (size_t i = 0; i < f.entry_count(); ++i) {
        if (f.keys->keys[i]->text == key) return true;
    }
    return false;
}

// Membership by collection kind; nothing for an unsupported collection.
std::optional<Result<bool, std::string>> contains(const Value& collection, const Value& item) {
    // The `&&` tests below rely on this flag to keep item.text() from being called on anything but
    // a string. A number looked for in a string or Dict is therefore "not contained" rather than
    // an error. The empty string is found in every string.
    bool is_text = item.is(ValueTag::Str);
    switch (collection.tag()) {
        case ValueTag::Str:
            return Result<bool, std::string>(is_text && collection.text().find(item.text()) != std::string::npos);
        case ValueTag::Array:
            // The search ends at the first match or the first comparison that goes too deep, so an
            // overly nested element ahead of a match gives the error.
            for (const Value& element : collection.items()) {
                Equality e = element.equals(item);
                if (e == Equality::TooDeep) return Result<bool, std::string>(fail(value_nesting_error("comparing values")));
                if (e == Equality::Equal) return Result<bool, std::string>(true);
            }
            return Result<bool, std::string>(false);
        case ValueTag::Dict: return Result<bool, std::string>(is_text && collection.dict().find(item.text()) != nullptr);
        case ValueTag::FixedDict:
            return Result<bool, std::string>(is_text && fixed_dict_has_key(collection.payload<FixedDictObject>(), item.text()));
        case ValueTag::IntDict: {
            // A string that spells an integer finds the same entry as the Int itself: "7" and 7
            // both look up key 7.
            auto key = integer_item(item);
            return Result<bool, std::string>(key && int_dict_contains_key(collection.payload<IntDictObject>().map, *key));
        }
        case ValueTag::DenseIntDict: return Result<bool, std::string>(in_dense_range(item, collection.items().size()));
        case ValueTag::DenseIntDictInt:
            return Result<bool, std::string>(in_dense_range(item, collection.payload<DenseIntObject>().slots.size()));
        case ValueTag::DenseIntDictIntFull:
            return Result<bool, std::string>(in_dense_range(item, collection.payload<DenseIntFullObject>().slots.size()));
        default: return std::nullopt;
    }
}

NativeOutcome assert_contains(std::span<const Value> args) {
    if (args.size() != 2) return native_failure("assert_contains requires 2 arguments: collection, item");
    // The result is unpacked from the outside in: an empty optional means the collection kind is
    // unsupported, an error inside means a comparison went too deep, and only then is the bool an
    // answer.
    auto found = contains(args[0], args[1]);
    if (!found) return native_failure("assert_contains requires an array, string, or dict as first argument");
    if (!*found) return native_failure(std::move(*found).error());
    if (found->value()) return passed();
    return failed_with("", args[0], " does not contain ", args[1]);
}

}  // namespace

// A name matching none of the three comparisons goes to assert_bool. That holds because core_part
// admits only assert_true and assert_false besides them.
NativeOutcome call_core_assertion_native(std::string_view name, std::span<const Value> args) {
    if (name == "assert") return assert_condition(args);
    if (name == "assert_equal") return assert_equal(args);
    if (name == "assert_contains") return assert_contains(args);
    return assert_bool(name, args);
}

}  // namespace zorv
