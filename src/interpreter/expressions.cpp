// The expression evaluator of the tree walker: one switch over the 25
// expression kinds. A failing sub-expression hands its Error or ErrorObject
// back unchanged and nothing after it is evaluated.
#include <string>
#include <type_traits>
#include <variant>

#include "interpreter/image_methods.hpp"
#include "interpreter/generators.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/value_display.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace {

// Position of T among the alternatives of a variant.
template <typename T, typename V>
struct VariantIndex;
template <typename T, typename... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
    static constexpr size_t value = [] {
        size_t i = 0;
        ((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
        return i;
    }();
};
template <typename T>
constexpr size_t kind = VariantIndex<T, Expr::Node>::value;

bool is_error(const Value& v) { return is_raised_error(v); }

// Operator texts are one or two characters; comparing them by character
// keeps library string compares off the hot path.
bool is_op(const std::string& op, char a, char b) { return op.size() == 2 && op[0] == a && op[1] == b; }
bool is_op(const std::string& op, char a) { return op.size() == 1 && op[0] == a; }

Value evaluate_identifier(Interpreter& in, const ex::Identifier& e) {
    // `null` is a literal in disguise: no binding can shadow it.
    if (e.name.size() == 4 && e.name == "null") return Value::null();
    if (const Value* bound = in.environment.find(e.name)) return *bound;
    return value_error("Undefined variable: " + e.name);
}

Value evaluate_interpolated(Interpreter& in, const ex::InterpolatedString& e) {
    std::string text;
    for (const InterpolationPart& part : e.parts) {
        if (part.is_text()) {
            text += std::get<std::string>(part.value);
            continue;
        }
        Value v = in.evaluate(*std::get<Box<Expr>>(part.value));
        if (is_error(v)) return v;
        if (v.is(ValueTag::Str)) {
            text += v.text();
            continue;
        }
        Result<std::string, std::string> shown = value_to_display_string(v);
        if (!shown) return value_error(std::move(shown).error());
        text += *shown;
    }
    return value_string_from_owned(std::move(text));
}

// Generators keep copies of the local scopes; other functions capture only
// the bindings their body refers to.
Value evaluate_function(Interpreter& in, const ex::Function& e) {
    if (e.is_generator && e.is_async) return value_error("Async generators are not supported");
    bool generator = e.is_generator || statements_yield(e.body);
    if (generator && e.is_async) return value_error("Async generators are not supported");
    FunctionBodyHandle body = FunctionBodyHandle::create(e.body);
    if (generator) {
        Ref<ClosureCell> cell = Ref<EnvironmentCell>::make(in.environment.new_child(true));
        return value_function(ValueTag::GeneratorDef, e.params, std::move(body), std::move(cell));
    }
    SharedFunctionBody statements = body.get();
    Environment captured = capture_closure(in.environment, e.params, statements->statements, std::nullopt);
    Ref<ClosureCell> cell = Ref<EnvironmentCell>::make(std::move(captured));
    return value_function(e.is_async ? ValueTag::AsyncFunction : ValueTag::Function, e.params, std::move(body),
                          std::move(cell));
}

Value evaluate_unary(Interpreter& in, const ex::UnaryOp& e) {
    Value operand = in.evaluate(*e.operand);
    if (is_error(operand)) return operand;
    if (operand.is(ValueTag::Struct) && (is_op(e.op, '!') || is_op(e.op, '-'))) {
        std::optional<Value> overloaded = in.try_unary_operator_overload(operand, is_op(e.op, '!') ? "op_not" : "op_neg");
        if (overloaded) return std::move(*overloaded);
    }
    return apply_unary_operator(e.op, operand);
}

// `a?.name`: never an error of its own, Null wherever `.` would fail.
Value optional_field(const Value& left, const Expr& right) {
    const auto* name = right.get_if<ex::String>();
    if (!name) return Value::null();
    return optional_field_of(left, name->value);
}

Value pipe(Interpreter& in, Value left, const Value& right) {
    if (right.is(ValueTag::Function)) return in.call_function(right, {std::move(left)});
    if (!right.is(ValueTag::NativeFunction)) return value_error("Pipe operator requires a function on the right side");
    switch (left.tag()) {
        case ValueTag::Int:
        case ValueTag::Float:
        case ValueTag::Str:
        case ValueTag::Bool: {
            std::vector<Value> args;
            args.push_back(std::move(left));
            return in.call_native_values(right.text(), std::move(args));
        }
        default: return value_error("Cannot pipe this value type to native function");
    }
}

// The short-circuit and access operators are told apart by their exact
// two-character text before the general path evaluates both sides.
Value evaluate_binary(Interpreter& in, const ex::BinaryOp& e) {
    const std::string& op = e.op;
    if (op.size() == 2) {
        const bool is_and = is_op(op, '&', '&');
        if (is_and || is_op(op, '|', '|')) {
            Value left = in.evaluate(*e.left);
            if (is_error(left)) return left;
            bool left_true = left.is_truthy();
            if (is_and ? !left_true : left_true) return Value::from_bool(left_true);
            Value right = in.evaluate(*e.right);
            if (is_error(right)) return right;
            return Value::from_bool(right.is_truthy());
        }
        if (is_op(op, '?', '?')) {
            Value left = in.evaluate(*e.left);
            if (!left.is(ValueTag::Null)) return left;
            return in.evaluate(*e.right);
        }
        if (is_op(op, '?', '.')) {
            Value left = in.evaluate(*e.left);
            if (is_error(left)) return left;
            return optional_field(left, *e.right);
        }
        if (is_op(op, '|', '>')) {
            Value left = in.evaluate(*e.left);
            if (is_error(left)) return left;
            Value right = in.evaluate(*e.right);
            if (is_error(right)) return right;
            return pipe(in, std::move(left), right);
        }
    }
    Value left = in.evaluate(*e.left);
    if (is_error(left)) return left;
    Value right = in.evaluate(*e.right);
    if (is_error(right)) return right;
    // Only the left operand's struct may overload the operator.
    if (left.is(ValueTag::Struct)) {
        if (std::optional<std::string_view> method = operator_method_name(op)) {
            std::optional<Value> overloaded = in.try_binary_operator_overload(left, *method, right);
            if (overloaded) return std::move(*overloaded);
        }
    }
    return apply_binary_operator(left, op, right);
}

// A value built here past the data nesting limit is refused, as the VM
// refuses it, with the VM's wording of what was being built.
Value within_nesting(Value fresh, std::string_view context) {
    if (fresh_collection_fits(fresh)) return fresh;
    return value_error(data_nesting_message(context));
}

Value evaluate_struct_instance(Interpreter& in, const ex::StructInstance& e) {
    DictMap fields;
    fields.reserve(e.fields.size());
    for (const auto& [name, expr] : e.fields) {
        Value v = in.evaluate(expr);
        if (is_error(v)) return v;
        dict_insert(fields, name, std::move(v));
    }
    return within_nesting(value_struct(e.name, std::move(fields)), "building struct value");
}

Value evaluate_field_access(Interpreter& in, const ex::FieldAccess& e) {
    Value object = in.evaluate(*e.object);
    if (is_error(object)) return object;
    if (object.is(ValueTag::Struct)) {
        if (const Value* found = object.payload<RecordObject>().fields.find(e.field)) return *found;
        // A method read as a value is its function, as the VM reads it: a
        // call of it takes the receiver as its first argument.
        if (std::optional<Value> method = in.find_struct_method(object, e.field)) return std::move(*method);
        return value_error("Field not found: " + e.field);
    }
    if (object.is(ValueTag::Image)) return image_field(object, e.field);
    // A dictionary's entry reads as a field, Null when it is missing (as a
    // field name is never an integer, the integer-keyed kinds have none).
    if (object.is(ValueTag::Dict) || object.is(ValueTag::FixedDict) || object.is(ValueTag::IntDict) ||
        object.is(ValueTag::DenseIntDict)) {
        const Value* entry = dict_get(object, e.field);
        return entry ? *entry : Value::null();
    }
    return value_error("Cannot access field or method '" + e.field + "' on non-struct value");
}

Value evaluate_index_access(Interpreter& in, const ex::IndexAccess& e) {
    Value object = in.evaluate(*e.object);
    if (is_error(object)) return object;
    Value index = in.evaluate(*e.index);
    if (is_error(index)) return index;
    return index_value(object, index);
}

Value evaluate_array(Interpreter& in, const ex::ArrayLiteral& e) {
    std::vector<Value> items;
    items.reserve(e.elements.size());
    for (const ArrayElement& element : e.elements) {
        Value v = in.evaluate(*element.expr);
        if (is_error(v)) return v;
        if (!element.is_spread) {
            items.push_back(std::move(v));
        } else if (v.is(ValueTag::Array)) {
            const std::vector<Value>& spread = v.items();
            items.insert(items.end(), spread.begin(), spread.end());
        } else {
            // A generator or any other value is refused, not dropped.
            return value_error("Can only spread arrays");
        }
    }
    return within_nesting(value_array(std::move(items)), "building array literal");
}

// Only integers, floats and strings make keys; an item with another key
// is skipped before its value is evaluated.
Value evaluate_dict(Interpreter& in, const ex::DictLiteral& e) {
    DictMap map;
    map.reserve(e.entries.size());
    // A key of another kind fails the literal once all of it ran, as the
    // VM finds it only when it builds the dictionary.
    bool bad_key = false;
    for (const DictEntry& entry : e.entries) {
        Value first = in.evaluate(*entry.key);
        if (is_error(first)) return first;
        if (entry.is_spread) {
            if (!first.is(ValueTag::Dict)) return value_error("Can only spread dicts");
            for (const auto& item : first.dict()) map.insert_hashed(item.key, item.hash, item.value);
            continue;
        }
        if (!entry.value) continue;
        std::optional<StrRef> key = literal_dict_key(first);
        Value v = in.evaluate(**entry.value);
        if (is_error(v)) return v;
        if (!key) {
            bad_key = true;
            continue;
        }
        map.insert_or_assign(std::move(*key), std::move(v));
    }
    if (bad_key) return value_error("Dict keys must be strings");
    return within_nesting(Value::new_dict(std::move(map)), "building dictionary literal");
}

// `?` unwraps an Ok or a Some; an Err or a None leaves the function at
// once, so the rest of the statement never runs: the return waits in
// `try_return` while a stand-in failure unwinds the expression.
Value evaluate_try(Interpreter& in, const ex::Try& e) {
    Value v = in.evaluate(*e.expr);
    // An operand that failed is that failure, not a misuse of `?`.
    if (is_error(v)) return v;
    if (!v.is(ValueTag::Result) && !v.is(ValueTag::Option)) {
        return value_error("Try operator requires Result or Option");
    }
    if (v.flag()) return v.inner();
    in.try_return = value_return(v.is(ValueTag::Result) ? value_err(v.inner()) : value_none());
    return value_error("Try operator (?) returned early");
}

// A failure inside Ok(...), Err(...) or Some(...) is raised, as the VM
// raises it, not kept as the payload; so is the stand-in of a `?`.
Value wrapped(Interpreter& in, Value (*wrap)(Value), const Expr& inner) {
    Value v = in.evaluate(inner);
    if (is_error(v)) return v;
    return within_nesting(wrap(std::move(v)), wrap == value_some ? "building option value" : "building result value");
}

// The one place the tree walker blocks on async work; any other value is
// the result unchanged.
Value evaluate_await(Interpreter& in, const ex::Await& e) { return interpreter_await(in.evaluate(*e.expr)); }

}  // namespace

Value Interpreter::evaluate(const Expr& expr) {
    const Expr::Node& node = expr.node;
    switch (node.index()) {
        case kind<ex::Identifier>: return evaluate_identifier(*this, *std::get_if<ex::Identifier>(&node));
        case kind<ex::Int>: return Value::from_int(std::get_if<ex::Int>(&node)->value);
        case kind<ex::Float>: return Value::from_float(std::get_if<ex::Float>(&node)->value);
        case kind<ex::String>: return value_string_from_str(std::get_if<ex::String>(&node)->value);
        case kind<ex::InterpolatedString>:
            return evaluate_interpolated(*this, *std::get_if<ex::InterpolatedString>(&node));
        case kind<ex::Bool>: return Value::from_bool(std::get_if<ex::Bool>(&node)->value);
        case kind<ex::Function>: return evaluate_function(*this, *std::get_if<ex::Function>(&node));
        case kind<ex::UnaryOp>: return evaluate_unary(*this, *std::get_if<ex::UnaryOp>(&node));
        case kind<ex::BinaryOp>: return evaluate_binary(*this, *std::get_if<ex::BinaryOp>(&node));
        case kind<ex::Call>: return evaluate_call(*std::get_if<ex::Call>(&node));
        case kind<ex::Tag>: return evaluate_tag(*std::get_if<ex::Tag>(&node));
        case kind<ex::StructInstance>:
            return evaluate_struct_instance(*this, *std::get_if<ex::StructInstance>(&node));
        case kind<ex::FieldAccess>: return evaluate_field_access(*this, *std::get_if<ex::FieldAccess>(&node));
        case kind<ex::ArrayLiteral>: return evaluate_array(*this, *std::get_if<ex::ArrayLiteral>(&node));
        case kind<ex::DictLiteral>: return evaluate_dict(*this, *std::get_if<ex::DictLiteral>(&node));
        case kind<ex::IndexAccess>: return evaluate_index_access(*this, *std::get_if<ex::IndexAccess>(&node));
        case kind<ex::Spread>:
            return value_error("Spread operator (...) can only be used inside array or dict literals");
        case kind<ex::Ok>: return wrapped(*this, value_ok, *std::get_if<ex::Ok>(&node)->expr);
        case kind<ex::Err>: return wrapped(*this, value_err, *std::get_if<ex::Err>(&node)->expr);
        case kind<ex::Some>: return wrapped(*this, value_some, *std::get_if<ex::Some>(&node)->expr);
        case kind<ex::None>: return value_none();
        case kind<ex::Try>: return evaluate_try(*this, *std::get_if<ex::Try>(&node));
        case kind<ex::Yield>: {
            // A generator's body runs its yields itself; one met here is
            // outside any function.
            const auto& value = std::get_if<ex::Yield>(&node)->value;
            Value yielded = value ? evaluate(**value) : Value::null();
            if (is_error(yielded)) return yielded;
            return value_error("Yield can only be used inside generator functions");
        }
        case kind<ex::Await>: return evaluate_await(*this, *std::get_if<ex::Await>(&node));
        case kind<ex::MethodCall>: return evaluate_method_call(*std::get_if<ex::MethodCall>(&node));
        default: return value_error("Unknown expression kind");
    }
}

}  // namespace zorv
