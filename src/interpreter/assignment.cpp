// Stores through an index or a field into the value a variable holds. Only
// the variable's own payload changes: a shared array or dictionary is made
// private to it first (copy on write).
#include <cmath>
#include <limits>

#include "interpreter/mod.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// Integers as they are; finite floats truncated toward zero, saturating.
Result<int64_t, Value> array_index_of(const Value& index) {
    if (index.is(ValueTag::Int)) return index.as_int();
    if (index.is(ValueTag::Float) && std::isfinite(index.as_float())) {
        double f = std::trunc(index.as_float());
        if (f >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
        if (f <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(f);
    }
    return fail(value_error("Invalid index assignment: unsupported array index type"));
}

// The element a (possibly negative) index names, checked against the length.
Result<Value*, Value> array_slot(Value& array, const Value& index) {
    auto converted = array_index_of(index);
    if (!converted) return fail(std::move(converted).error());
    int64_t i = *converted;
    std::vector<Value>& items = array.mut_items();
    int64_t len = static_cast<int64_t>(items.size());
    int64_t pos = i < 0 ? len + i : i;
    if (pos < 0 || pos >= len) return fail(value_error("Index out of bounds: " + std::to_string(i)));
    return &items[static_cast<size_t>(pos)];
}

// Dictionaries are keyed by the display text of any index value.
Result<std::string, Value> dict_key_of(const Value& index) {
    if (index.is(ValueTag::Str)) return index.text();
    auto text = value_to_display_string(index);
    if (!text) return fail(value_error(std::move(text).error()));
    return std::move(text).value();
}

Result<Value*, Value> mutable_binding(Environment& env, const std::string& name) {
    auto slot = env.binding_for_mutation(name);
    if (!slot) return fail(value_error(std::move(slot).error()));
    return *slot;
}

void set_field(Value& record, std::string_view field, Value value) {
    dict_insert(record.mut_payload<RecordObject>().fields, field, std::move(value));
}

}  // namespace

Value Interpreter::assign_index(const Expr& object, const Expr& index_expr, Value value) {
    Value index = evaluate(index_expr);
    if (is_error(index)) return index;
    const auto* target = object.get_if<ex::Identifier>();
    if (!target) return value_error("Complex index assignment not yet supported");
    auto stored = mutable_binding(environment, target->name);
    if (!stored) return std::move(stored).error();
    Value& container = **stored;
    if (container.is(ValueTag::Array)) {
        auto slot = array_slot(container, index);
        if (!slot) return std::move(slot).error();
        **slot = std::move(value);
        return Value::null();
    }
    if (container.is(ValueTag::Dict)) {
        auto key = dict_key_of(index);
        if (!key) return std::move(key).error();
        dict_insert(container.mut_dict(), *key, std::move(value));
        return Value::null();
    }
    return value_error("Invalid index assignment");
}

// A field of a struct variable, or of a struct held in an array element or
// dictionary entry of a variable; deeper targets are refused.
Value Interpreter::assign_field(const Expr& object, std::string_view field, Value value) {
    if (const auto* target = object.get_if<ex::Identifier>()) {
        auto stored = mutable_binding(environment, target->name);
        if (!stored) return std::move(stored).error();
        Value& record = **stored;
        if (!record.is(ValueTag::Struct)) return value_error("Cannot set field on non-struct value");
        set_field(record, field, std::move(value));
        return Value::null();
    }
    const auto* access = object.get_if<ex::IndexAccess>();
    if (!access) return value_error("Complex field assignment not yet supported");
    Value index = evaluate(*access->index);
    if (is_error(index)) return index;
    const auto* target = access->object->get_if<ex::Identifier>();
    if (!target) return value_error("Complex field assignment not yet supported");
    auto stored = mutable_binding(environment, target->name);
    if (!stored) return std::move(stored).error();
    Value& container = **stored;
    if (container.is(ValueTag::Array)) {
        auto slot = array_slot(container, index);
        if (!slot) return std::move(slot).error();
        if (!(*slot)->is(ValueTag::Struct)) return value_error("Array element is not a struct");
        set_field(**slot, field, std::move(value));
        return Value::null();
    }
    if (container.is(ValueTag::Dict)) {
        auto key = dict_key_of(index);
        if (!key) return std::move(key).error();
        Value* entry = container.mut_dict().find(*key);
        if (!entry || !entry->is(ValueTag::Struct)) return value_error("Missing map key: " + *key);
        set_field(*entry, field, std::move(value));
        return Value::null();
    }
    return value_error("Invalid index assignment");
}

}  // namespace zorv
