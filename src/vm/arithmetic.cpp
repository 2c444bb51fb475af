// Arithmetic, comparison, logic and the operator overloads of structs.
// Int and Float pairs take the inline paths; everything else goes through
// vm_binary_op, which first offers the operation to a struct's method.
#include <cstring>
#include <string>
#include <utility>

#include "interpreter/value_ops.hpp"
#include "vm/frame_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/operator_methods.hpp"

namespace zorv {

namespace {

// Each handler takes its operands from the top of vm.stack, puts one result in their place and
// returns Flow::Next, or stops through abort_with or end_with when operands are missing or the
// operation fails. A struct on the left may supply the operation itself: its method is found under
// a "Type.method" binding or in the struct's definition, and a slot stamped with the environment's
// structure epoch remembers the binding or its absence. The method then runs nested through
// call_value, or as a frame on the same stack through enter_operator_method. The type names here
// serve the message for operand pairs that nothing accepts.
const char* binary_op_type_name(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int: return "int";
        case ValueTag::Float: return "float";
        case ValueTag::Str: return "string";
        case ValueTag::Secret: return "secret";
        case ValueTag::Bool: return "bool";
        case ValueTag::Null: return "null";
        case ValueTag::Function: return "function";
        case ValueTag::NativeFunction: return "native_function";
        case ValueTag::Error:
        case ValueTag::ErrorObject: return "error";
        case ValueTag::Struct: return "struct";
        case ValueTag::Array: return "array";
        case ValueTag::Dict: return "dict";
        default: return "value";
    }
}

std::string invalid_binary(const Value& left, std::string_view op, const Value& right) {
    return "Invalid binary operation: " + std::string(binary_op_type_name(left)) + " " + std::string(op) + " " +
           binary_op_type_name(right);
}

// Pops right then left into the given places.
bool pop_pair(Vm& vm, Value& left, Value& right) {
    // With fewer than two values the stack is emptied, a lone operand included, and left and right
    // keep what they held.
    if (vm.stack.size() < 2) {
        vm.stack.clear();
        return false;
    }
    right = std::move(vm.stack.back());
    vm.stack.pop_back();
    left = std::move(vm.stack.back());
    vm.stack.pop_back();
    return true;
}

// Appends in place when this value is the text's only holder; the buffer
// grows well ahead of need so repeated appends stay linear.
void append_text(Value& left, const std::string& right) {
    std::string& text = left.mut_text();
    size_t len = text.size(), cap = text.capacity(), n = right.size();
    if (cap - len < n) {
        // Below 1000 bytes the target is room for 50 more pieces of this size or twice the
        // capacity, whichever is larger; from there on the capacity grows by half plus ten pieces.
        // A text of 10 bytes with capacity 15 that gains 10 has a target of max(510, 30) = 510, so
        // it reserves 10 + 495 = 505.
        size_t target = len < 1000 ? std::max(len + 50 * n, 2 * cap) : cap + 10 * n + cap / 2;
        text.reserve(len + (target - cap));
    }
    text.append(right);
}

}  // namespace

namespace {

// One text object per unary method, so the method cache knows it by address.
std::string_view unary_method_name(char op) {
    static constexpr char kNeg[] = "op_neg";
    static constexpr char kNot[] = "op_not";
    return op == '-' ? kNeg : kNot;
}

// Callers on hot paths ask known_missing first, so the common miss costs
// no call.
std::optional<Value> operator_method(Vm& vm, const std::string& type, std::string_view method) {
    // When globals_private does not hold, the slot is not consulted and the lookup goes on to the
    // locked search each time.
    bool cacheable = globals_private(vm);
    uint64_t epoch = cacheable ? vm.globals->environment.structure_epoch() : 0;
    auto& slot = operator_slot(vm, type, method);
    // The method is compared by address, so callers must pass the one shared text object for it;
    // an equal text elsewhere in memory would miss. The epoch test keeps a raw Binding pointer
    // from being used after the environment's structure epoch has moved.
    if (cacheable && slot.method == method.data() && slot.epoch == epoch && slot.type == type) {
        // A null binding in a matching slot is a remembered miss. For a hit the slot holds the
        // binding, not the value, so the value is read afresh each time.
        if (!slot.binding) return std::nullopt;
        return slot.binding->value;
    }
    std::string key = type + "." + std::string(method);
    std::unique_lock lock(vm.globals->mutex);
    const Binding* binding = std::as_const(vm.globals->environment).find_binding(key);
    if (!binding) {
        // The mutex is not held across lookup_name and is taken back after it. If the definition
        // has no such method either, binding is still null and the code below records the miss.
        lock.unlock();
        // A struct imported from a module keeps its methods in its
        // definition; such a method is looked up each time, never cached.
        std::optional<Value> definition = vm.lookup_name(type);
        if (definition && definition->is(ValueTag::StructDef)) {
            if (const Value* held = definition->payload<StructDefObject>().methods.find(method)) {
                // Without a method address the slot can match no later call, so an older entry
                // cannot answer in place of this definition's method.
                slot.method = nullptr;
                return *held;
            }
        }
        lock.lock();
    }
    if (cacheable) {
        slot.method = method.data();
        slot.type = type;
        slot.binding = binding;
        // This is the epoch read before the search began, so a change made during the search
        // leaves the entry stale instead of passing it off as current.
        slot.epoch = epoch;
    }
    if (!binding) return std::nullopt;
    return binding->value;
}

}  // namespace

// Only the left operand is asked, so a struct on the right alone does not trigger an overload. The
// outcome keeps its default kind when there is no method to run, which tells callers to go on with
// the built-in rules; a method that fails yields Kind::Error, and callers do not fall back after
// that.
Overload Vm::try_operator_overload(const Value& left, std::string_view op, const Value& right) {
    Overload outcome;
    if (!left.is(ValueTag::Struct)) return outcome;
    std::optional<std::string_view> method = operator_method_name(op);
    if (!method) return outcome;
    if (known_missing(*this, left.payload<RecordObject>().name, *method)) return outcome;
    std::optional<Value> bound = operator_method(*this, left.payload<RecordObject>().name, *method);
    if (!bound) return outcome;
    auto result = call_value(std::move(*bound), {left, right});
    if (result) {
        outcome.kind = Overload::Kind::Value;
        outcome.value = std::move(*result);
    } else {
        outcome.kind = Overload::Kind::Error;
        outcome.error = std::move(result).error();
    }
    return outcome;
}

// The operands on top of the stack become the method's arguments where
// they lie. Its frame takes the place of the nested run the handlers
// would start: no handler outside it catches what it raises and its
// awaits wait in place, until its return puts the run's own back.
bool enter_operator_method(Vm& vm, std::string_view method, size_t argc) {
    size_t n = vm.stack.size();
    // Up to the call of enter_plain_frame a false return leaves the operands untouched, so the
    // caller can still take the ordinary path. A VM with debug_vm set is refused here.
    if (n < argc || vm.debug_vm) return false;
    // The first argument lies argc places below the top: with five values on the stack it is index
    // 3 for a binary operator and index 4 for a unary one.
    const Value& left = vm.stack[n - argc];
    if (!left.is(ValueTag::Struct)) return false;
    const std::string& type = left.payload<RecordObject>().name;
    if (known_missing(vm, type, method)) return false;
    const Value* callee = known_method(vm, type, method);
    // Declared outside the branch because callee may point into it and is used until the frame has
    // been entered.
    std::optional<Value> bound;
    if (!callee) {
        bound = operator_method(vm, type, method);
        callee = bound ? &*bound : nullptr;
    }
    // Other kinds of callee, such as native functions, get no frame here and are left to the path
    // through call_value.
    if (!callee || !callee->is(ValueTag::BytecodeFunction)) return false;
    // Read before the new frame is entered, so that enter_boundary receives the outer run's value
    // and not one set up for the method.
    size_t outer_base_handlers = vm.base_handlers;
    if (!enter_plain_frame(vm, *callee, argc, false)) return false;
    enter_boundary(vm, outer_base_handlers);
    return true;
}

bool enter_operator_method(Vm& vm, char op) {
    const char op_text[2] = {op, '\0'};
    std::optional<std::string_view> method = operator_method_name(op_text);
    return method && enter_operator_method(vm, *method);
}

bool enter_unary_operator_method(Vm& vm, char op) { return enter_operator_method(vm, unary_method_name(op), 1); }

bool enter_operator_method(Vm& vm, CompareOp op) {
    std::optional<std::string_view> method = operator_method_name(compare_op_text(op));
    return method && enter_operator_method(vm, *method);
}

namespace {

// The order matters: a struct's method comes first and its error is final, then Int pairs, then
// mixed numbers, then joined strings. What is left over fails with the operand types in the
// message.
Result<Value, std::string> vm_binary_op(Vm& vm, const Value& left, const Value& right, char op) {
    const char op_text[2] = {op, '\0'};
    if (left.is(ValueTag::Struct)) {
        Overload overload = vm.try_operator_overload(left, op_text, right);
        if (overload.kind == Overload::Kind::Value) return std::move(overload.value);
        if (overload.kind == Overload::Kind::Error) return fail(std::move(overload.error));
    }
    if (left.is(ValueTag::Int) && right.is(ValueTag::Int)) {
        auto result = int_arithmetic(left.as_int(), op, right.as_int());
        if (!result) return fail(std::move(result).error());
        return Value::from_int(*result);
    }
    bool left_number = left.is(ValueTag::Int) || left.is(ValueTag::Float);
    bool right_number = right.is(ValueTag::Int) || right.is(ValueTag::Float);
    // Int pairs have already returned, so at least one side is a Float and the answer is one too:
    // Int 2 times Float 1.5 becomes 2.0 * 1.5 = 3.0. Ints beyond 2^53 can lose their lowest digits
    // in the conversion.
    if (left_number && right_number) {
        double a = left.is(ValueTag::Int) ? static_cast<double>(left.as_int()) : left.as_float();
        double b = right.is(ValueTag::Int) ? static_cast<double>(right.as_int()) : right.as_float();
        auto result = float_arithmetic(op, a, b);
        if (!result) return fail(std::move(result).error());
        return Value::from_float(*result);
    }
    if (op == '+' && left.is(ValueTag::Str) && right.is(ValueTag::Str)) {
        std::string text;
        text.reserve(left.text().size() + right.text().size());
        text.append(left.text()).append(right.text());
        return value_string_from_owned(std::move(text));
    }
    return fail(invalid_binary(left, op_text, right));
}

Flow binary(Vm& vm, char op) {
    size_t n = vm.stack.size();
    if (n >= 2) {
        Value& l = vm.stack[n - 2];
        const Value& r = vm.stack[n - 1];
        if (l.is(ValueTag::Int) && r.is(ValueTag::Int)) {
            int64_t a = l.as_int(), b = r.as_int(), out;
            bool overflow = false;
            // The builtins tell whether the exact result fits in 64 bits. INT64_MAX + 1 sets
            // overflow, which leaves both operands on the stack and lets int_arithmetic decide the
            // outcome further down.
            switch (op) {
                case '+': overflow = __builtin_add_overflow(a, b, &out); break;
                case '-': overflow = __builtin_sub_overflow(a, b, &out); break;
                case '*': overflow = __builtin_mul_overflow(a, b, &out); break;
                case '/':
                case '%':
                    // Zero and INT64_MIN / -1 take the checked path below.
                    overflow = b == 0 || (b == -1 && a == INT64_MIN);
                    if (!overflow) out = op == '/' ? a / b : a % b;
                    break;
                default: overflow = true; break;
            }
            if (!overflow) {
                // Only the right operand is dropped; l still refers to the left one, now the top,
                // and is overwritten with the answer.
                vm.stack.pop_back();
                l = Value::from_int(out);
                return Flow::Next;
            }
        } else if (l.is(ValueTag::Float) && r.is(ValueTag::Float) && op != '/' && op != '%') {
            double a = l.as_float(), b = r.as_float();
            // The callers pass five operators and the test above keeps out '/' and '%', so the
            // last branch is multiplication. Those two go to float_arithmetic, which can report an
            // error.
            double out = op == '+' ? a + b : op == '-' ? a - b : a * b;
            vm.stack.pop_back();
            l = Value::from_float(out);
            return Flow::Next;
        }
    }
    Value left, right;
    if (!pop_pair(vm, left, right)) return vm.abort_with("Stack underflow");
    auto result = vm_binary_op(vm, left, right, op);
    if (!result) return vm.end_with(std::move(result).error());
    vm.stack.push_back(std::move(*result));
    return Flow::Next;
}

}  // namespace

Flow op_add(Vm& vm, const Instruction&) {
    size_t n = vm.stack.size();
    if (n >= 2 && vm.stack[n - 2].is(ValueTag::Str) && vm.stack[n - 1].is(ValueTag::Str)) {
        // Moving the right operand into a local keeps its text alive after the pop, while the left
        // one is extended where it lies on the stack.
        Value right = std::move(vm.stack.back());
        vm.stack.pop_back();
        append_text(vm.stack.back(), right.text());
        return Flow::Next;
    }
    return binary(vm, '+');
}

Flow op_sub(Vm& vm, const Instruction&) { return binary(vm, '-'); }
Flow op_mul(Vm& vm, const Instruction&) { return binary(vm, '*'); }
Flow op_div(Vm& vm, const Instruction&) { return binary(vm, '/'); }
Flow op_mod(Vm& vm, const Instruction&) { return binary(vm, '%'); }

namespace {

// As with binary operators, a struct's own method goes before the built-in rules, and whatever it
// returns or fails with becomes the result. A struct without the method ends in the error at the
// bottom.
Result<Value, std::string> vm_unary_op(Vm& vm, char op, const Value& operand) {
    if (operand.is(ValueTag::Struct)) {
        std::optional<Value> bound = operator_method(vm, operand.payload<RecordObject>().name, unary_method_name(op));
        if (bound) return vm.call_value(std::move(*bound), {operand});
    }
    // Negation takes a Bool and nothing looser, unlike logic(), which goes by truthiness: applied
    // to the Int 0 it fails.
    if (op == '!' && operand.is(ValueTag::Bool)) return Value::from_bool(!operand.as_bool());
    if (op == '-' && operand.is(ValueTag::Int)) {
        // The lowest Int has no positive counterpart: negating -9223372036854775808 would need a
        // value one above INT64_MAX.
        if (operand.as_int() == INT64_MIN) return fail("Integer overflow: -(" + std::to_string(operand.as_int()) + ")");
        return Value::from_int(-operand.as_int());
    }
    if (op == '-' && operand.is(ValueTag::Float)) return Value::from_float(-operand.as_float());
    // The kind, not the value: a nested operand would flood the message.
    return fail("Invalid unary operation: " + std::string(1, op) + " " + runtime_type_name(operand));
}

Flow unary(Vm& vm, char op) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value operand = std::move(vm.stack.back());
    vm.stack.pop_back();
    auto result = vm_unary_op(vm, op, operand);
    if (!result) return vm.end_with(std::move(result).error());
    vm.stack.push_back(std::move(*result));
    return Flow::Next;
}

// A value equals null only when it is null.
Equality equality_of_null(const Value& value) {
    return value.is(ValueTag::Null) ? Equality::Equal : Equality::Unequal;
}

// The operands stay on the stack until the answer replaces them.
Flow equality(Vm& vm, bool negate) {
    size_t n = vm.stack.size();
    if (n < 2) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    const Value& left = vm.stack[n - 2];
    const Value& right = vm.stack[n - 1];
    std::string_view method = negate ? kOpNe : kOpEq;
    if (left.is(ValueTag::Struct) && !known_missing(vm, left.payload<RecordObject>().name, method)) {
        if (std::optional<Value> bound = operator_method(vm, left.payload<RecordObject>().name, method)) {
            // The arguments are copied off the stack before the method runs, and left and right
            // are not read afterwards, because the call works on the same stack those references
            // point into.
            auto result = vm.call_value(std::move(*bound), {left, right});
            // Cutting back to the depth below the operands comes before the error check, so they
            // are gone on both outcomes. With n = 5 the stack shrinks to 3 and the pushed answer
            // makes it 4.
            vm.shrink_stack(n - 2);
            if (!result) return vm.end_with(std::move(result).error());
            vm.stack.push_back(std::move(*result));
            return Flow::Next;
        }
    }
    // A struct with its own equality method has been asked by now, even when the right side is
    // null. The comparison must finish before the stack shrinks, since both references point into
    // it.
    Equality e = right.is(ValueTag::Null) ? equality_of_null(left) : left.equals(right);
    vm.shrink_stack(n - 2);
    // Values nested too deeply to compare are an error for both operators; counting them as
    // unequal would make the negated form answer true.
    if (e == Equality::TooDeep) return vm.end_with(value_nesting_error("comparing values"));
    // The inner test is flipped when negate is set: equal values give true for equality and false
    // for inequality, unequal ones the reverse.
    vm.stack.push_back(Value::from_bool((e == Equality::Equal) != negate));
    return Flow::Next;
}

Flow comparison(Vm& vm, CompareOp op) {
    size_t n = vm.stack.size();
    if (n >= 2 && vm.stack[n - 2].is(ValueTag::Int) && vm.stack[n - 1].is(ValueTag::Int)) {
        int64_t a = vm.stack[n - 2].as_int(), b = vm.stack[n - 1].as_int();
        bool out = op == CompareOp::Less ? a < b : op == CompareOp::Greater ? a > b
                 : op == CompareOp::LessEqual ? a <= b : a >= b;
        vm.stack.pop_back();
        vm.stack.back() = Value::from_bool(out);
        return Flow::Next;
    }
    Value left, right;
    if (!pop_pair(vm, left, right)) return vm.abort_with("Stack underflow");
    Overload overload = vm.try_operator_overload(left, compare_op_text(op), right);
    if (overload.kind == Overload::Kind::Error) return vm.end_with(std::move(overload.error));
    // The method's value is pushed as it is, so an overloaded comparison need not produce a Bool.
    if (overload.kind == Overload::Kind::Value) {
        vm.stack.push_back(std::move(overload.value));
        return Flow::Next;
    }
    auto result = compare_values(left, op, right);
    if (!result) return vm.end_with(std::move(result).error());
    vm.stack.push_back(Value::from_bool(*result));
    return Flow::Next;
}

Flow logic(Vm& vm, bool is_and) {
    Value left, right;
    if (!pop_pair(vm, left, right)) return vm.abort_with("Stack underflow");
    // Both operands were computed before this instruction, so the short circuit here spares only a
    // truthiness test. The result is a Bool, not one of the operands.
    bool out = is_and ? left.is_truthy() && right.is_truthy() : left.is_truthy() || right.is_truthy();
    vm.stack.push_back(Value::from_bool(out));
    return Flow::Next;
}

}  // namespace

Flow op_negate(Vm& vm, const Instruction&) { return unary(vm, '-'); }
Flow op_not(Vm& vm, const Instruction&) { return unary(vm, '!'); }
Flow op_equal(Vm& vm, const Instruction&) { return equality(vm, false); }
Flow op_not_equal(Vm& vm, const Instruction&) { return equality(vm, true); }
Flow op_less_than(Vm& vm, const Instruction&) { return comparison(vm, CompareOp::Less); }
Flow op_greater_than(Vm& vm, const Instruction&) { return comparison(vm, CompareOp::Greater); }
Flow op_less_equal(Vm& vm, const Instruction&) { return comparison(vm, CompareOp::LessEqual); }
Flow op_greater_equal(Vm& vm, const Instruction&) { return comparison(vm, CompareOp::GreaterEqual); }
Flow op_and(Vm& vm, const Instruction&) { return logic(vm, true); }
Flow op_or(Vm& vm, const Instruction&) { return logic(vm, false); }

}  // namespace zorv
