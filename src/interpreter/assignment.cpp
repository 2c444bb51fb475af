// Stores through an index or a field into the value a variable holds. Only
// the variable's own payload changes: a shared array or dictionary is made
// private to it first (copy on write).
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return is_raised_error(v); }

// Positions are integers; a Float or any other index is refused.
Result<int64_t, Value> array_index_of(const Value& index) {
    if (index.is(ValueTag::Int)) return index.as_int();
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

// A text key as it is, an integer by its decimal text; the keys a read
// accepts, so what is written can be read back.
Result<std::string, Value> dict_key_of(const Value& index) {
    if (index.is(ValueTag::Str)) return index.text();
    if (index.is(ValueTag::Int)) return std::to_string(index.as_int());
    return fail(value_error("Invalid index assignment"));
}

Result<Value*, Value> mutable_binding(Environment& env, const std::string& name) {
    auto slot = env.binding_for_mutation(name);
    if (!slot) return fail(value_error(std::move(slot).error()));
    return *slot;
}

void set_field(Value& record, std::string_view field, Value value) {
    dict_insert(record.mut_fields(), field, std::move(value));
}

// A struct takes any field name, a dictionary the name as its key; other
// values have no fields. `checked` refuses a value past the nesting limit.
Value set_member(Value& target, std::string_view field, Value value, bool checked) {
    bool record = target.is(ValueTag::Struct);
    if (!record && !target.is(ValueTag::Dict)) return value_error("Cannot set field on non-struct value");
    if (checked && !stored_value_fits(value)) {
        return value_error(data_nesting_message(record ? "building struct value" : "updating dictionary entry"));
    }
    if (record) {
        set_field(target, field, std::move(value));
    } else {
        dict_insert(target.mut_dict(), field, std::move(value));
    }
    return Value::null();
}

// Whether `read` names the very place the assignment target `target` does:
// the same variable, field of it, or field of an element at a constant or
// variable index (indexes that reading twice cannot change).
bool same_place(const Expr& target, const Expr& read) {
    if (const auto* id = target.get_if<ex::Identifier>()) {
        const auto* other = read.get_if<ex::Identifier>();
        return other && other->name == id->name;
    }
    if (const auto* field = target.get_if<ex::FieldAccess>()) {
        const auto* other = read.get_if<ex::FieldAccess>();
        return other && other->field == field->field && same_place(*field->object, *other->object);
    }
    if (const auto* index = target.get_if<ex::IndexAccess>()) {
        const auto* other = read.get_if<ex::IndexAccess>();
        if (!other || !same_place(*index->object, *other->object)) return false;
        if (const auto* name = index->index->get_if<ex::Identifier>()) {
            const auto* other_name = other->index->get_if<ex::Identifier>();
            return other_name && other_name->name == name->name;
        }
        if (const auto* number = index->index->get_if<ex::Int>()) {
            const auto* other_number = other->index->get_if<ex::Int>();
            return other_number && other_number->value == number->value;
        }
        return false;
    }
    return false;
}

}  // namespace

// The value a target of `same_place` form holds, made private to it: a
// mutable variable, an array element of one, or a struct field of either;
// null when it is anything else or refuses the write.
Value* Interpreter::stored_place(const Expr& target) {
    if (const auto* id = target.get_if<ex::Identifier>()) {
        auto stored = environment.binding_for_mutation(id->name);
        return stored ? *stored : nullptr;
    }
    if (const auto* element = target.get_if<ex::IndexAccess>()) {
        if (!element->object->is<ex::Identifier>()) return nullptr;
        Value* container = stored_place(*element->object);
        if (!container || !container->is(ValueTag::Array)) return nullptr;
        auto slot = array_slot(*container, evaluate(*element->index));
        return slot ? *slot : nullptr;
    }
    const auto* field = target.get_if<ex::FieldAccess>();
    if (!field) return nullptr;
    Value* record = stored_place(*field->object);
    if (!record || !record->is(ValueTag::Struct)) return nullptr;
    return record->mut_fields().find(field->field);
}

// `x = push(x, item)` (or `append`, `set_add`, `queue_enqueue`,
// `stack_push`) where `x` is a place of `same_place` form: the collection
// `x` holds gets the item in place instead of being copied into a new one,
// so a loop of such pushes stays linear. The arguments are evaluated as the
// call would; when the place does not hold the very collection the call
// read, the call runs as usual and its result is given back for the
// ordinary assignment.
Interpreter::PushOutcome Interpreter::push_in_place(const Expr& target, const Expr& value) {
    const auto* call = value.get_if<ex::Call>();
    if (!call || call->args.size() != 2 || !same_place(target, call->args[0])) return {};
    const auto* callee_name = call->function->get_if<ex::Identifier>();
    Growing growing = callee_name ? growing_builtin(callee_name->name) : Growing::None;
    if (growing == Growing::None) return {};
    const Value* callee = environment.find(callee_name->name);
    if (!callee || !callee->is(ValueTag::NativeFunction) || callee->text() != callee_name->name) return {};
    std::vector<Value> args;
    std::optional<Value> failed;
    // Left to right, up to the first failure, as any call.
    for (const Expr& arg : call->args) {
        args.push_back(evaluate(arg));
        if (is_error(args.back())) {
            failed = args.back();
            break;
        }
    }
    // An item too deep to hold is left to the builtin to refuse.
    if (!failed && args[0].is(grown_kind(growing)) && stored_value_fits(args[1])) {
        Value* place = stored_place(target);
        if (place && place->is(args[0].tag()) && place->object() == args[0].object()) {
            args[0] = Value();
            add_item(growing, *place, std::move(args[1]));
            return {true, true, Value::null()};
        }
    }
    Value result = failed ? std::move(*failed) : call_native_values(callee_name->name, std::move(args));
    record_error_if_any(result);
    return {true, false, std::move(result)};
}

// Nothing reads q between the let and `q = p[0]`, so taking the element
// out of q's collection there changes nothing anyone sees, and a drain of
// n elements costs n steps instead of n copies.
bool Interpreter::take_in_place(const st::Let& let, const std::string& builtin, const std::string& collection) {
    const Value* callee = environment.find(builtin);
    if (!callee || !callee->is(ValueTag::NativeFunction) || callee->text() != builtin) return false;
    // A let that would be refused must fail before q changes.
    Environment::Found declared = environment.find_binding(let.pattern.name);
    if (declared.binding && declared.depth + 1 == environment.scope_count() &&
        !declared.binding->value.is(ValueTag::NativeFunction)) {
        return false;
    }
    Taking taking = taking_builtin(builtin);
    auto stored = environment.binding_for_mutation(collection);
    if (!stored || !(*stored)->is(taken_kind(taking))) return false;
    Value& place = **stored;
    Value item = take_item(taking, place);
    auto kind = let.is_mutable ? BindingKind::Mutable : BindingKind::LetImmutable;
    environment.define(let.pattern.name, value_array({place, std::move(item)}), kind);
    return true;
}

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
        if (!stored_value_fits(value)) return value_error(data_nesting_message("updating array element"));
        **slot = std::move(value);
        return Value::null();
    }
    if (container.is(ValueTag::Dict)) {
        auto key = dict_key_of(index);
        if (!key) return std::move(key).error();
        if (!stored_value_fits(value)) return value_error(data_nesting_message("updating dictionary entry"));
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
        return set_member(**stored, field, std::move(value), true);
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
        return set_member(**slot, field, std::move(value), false);
    }
    if (container.is(ValueTag::Dict)) {
        auto key = dict_key_of(index);
        if (!key) return std::move(key).error();
        Value* entry = container.mut_dict().find(*key);
        if (!entry) return value_error(missing_map_key_message(index));
        return set_member(*entry, field, std::move(value), false);
    }
    return value_error("Invalid index assignment");
}

}  // namespace zorv
