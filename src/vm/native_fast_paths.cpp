// Builtins the loop completes itself when their argument is of the common
// kind: the same result as the native entry, without its name dispatch.
// `to_string` is what every string interpolation calls; `len` bounds most
// loops; `sqrt` and `abs` are the common math calls of numeric loops.
#include <charconv>
#include <cmath>

#include "benchmarks/runtime_measurements.hpp"
#include "interpreter/native_functions/math.hpp"
#include "interpreter/value_display.hpp"
#include "vm/handlers.hpp"

namespace zorv {

bool to_string_inline(Vm& vm) {
    size_t n = vm.stack.size();  // ... argument, callee
    if (n < 2 || vm.stack[n - 1].text() != "to_string") return false;
    Value& argument = vm.stack[n - 2];
    if (argument.is(ValueTag::Int)) {
        // Digits straight into the text: the display form of an Int.
        char digits[24];
        char* end = std::to_chars(digits, digits + sizeof digits, argument.as_int()).ptr;
        argument = value_string_from_str(std::string_view(digits, static_cast<size_t>(end - digits)));
    } else if (!argument.is(ValueTag::Str)) {
        if (!argument.is(ValueTag::Int) && !argument.is(ValueTag::Float) && !argument.is(ValueTag::Bool)) return false;
        auto shown = value_to_display_string(argument);
        if (!shown) return false;
        argument = value_string_from_owned(std::move(shown).value());
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.pop_back();
    return true;
}

namespace {

// `sqrt` of a Float that is not negative: negatives fail in the native
// with its message; NaN goes there too.
bool sqrt_of(Value& argument) {
    if (!argument.is(ValueTag::Float) || !(argument.as_float() >= 0.0)) return false;
    argument = Value::from_float(std::sqrt(argument.as_float()));
    return true;
}

// `abs` of a number answers a Float, as the native does.
bool abs_of(Value& argument) {
    if (argument.is(ValueTag::Float)) {
        argument = Value::from_float(std::fabs(argument.as_float()));
    } else if (argument.is(ValueTag::Int)) {
        argument = Value::from_float(std::fabs(static_cast<double>(argument.as_int())));
    } else {
        return false;
    }
    return true;
}

// `len` of an array or a text (in characters); the other kinds take the
// native.
bool len_of(Value& argument) {
    if (argument.is(ValueTag::Array)) {
        argument = Value::from_int(static_cast<int64_t>(argument.items().size()));
    } else if (argument.is(ValueTag::Str)) {
        argument = Value::from_int(static_cast<int64_t>(argument.payload<StrObject>().char_count()));
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The kernel's number in place of the `argc` arguments on top. The
// arguments were numbers: dropping them releases nothing.
void put_pure_result(Vm& vm, size_t argc, Value result) {
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.resize(vm.stack.size() - argc + 1);
    vm.stack.back() = result;
}

}  // namespace

bool pure_native_args_call(Vm& vm, PureMathKernel kernel, size_t argc) {
    size_t n = vm.stack.size();  // ... arguments
    Value result;
    if (argc == 0 || n < argc || !kernel(vm.stack.data() + (n - argc), argc, result)) return false;
    put_pure_result(vm, argc, result);
    return true;
}

bool pure_native_call(Vm& vm, PureMathKernel kernel, size_t argc) {
    size_t n = vm.stack.size();  // ... arguments, callee
    Value result;
    if (argc == 0 || n < argc + 1 || !kernel(vm.stack.data() + (n - 1 - argc), argc, result)) return false;
    vm.stack.pop_back();
    put_pure_result(vm, argc, result);
    return true;
}

bool has_inline_native_form(std::string_view name) noexcept {
    return name == "len" || name == "abs" || name == "sqrt" || name == "to_string";
}

// The table of numeric ids a program looks things up in; other kinds and
// keys take the native, which converts or refuses them.
bool get_default_inline(Vm& vm) {
    size_t n = vm.stack.size();  // ... dictionary, key, fallback, callee
    if (n < 4) return false;
    const std::string& name = vm.stack[n - 1].text();
    const Value& dict = vm.stack[n - 4];
    const Value& key = vm.stack[n - 3];
    if (name.size() != 11 || name != "get_default" || !dict.is(ValueTag::IntDict) || !key.is(ValueTag::Int)) {
        return false;
    }
    const Value* found = dict.payload<IntDictObject>().map.find(key.as_int());
    Value result = found ? *found : std::move(vm.stack[n - 2]);
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.shrink_stack(n - 3);
    vm.stack.back() = std::move(result);
    return true;
}

bool unary_native_inline(Vm& vm) {
    size_t n = vm.stack.size();  // ... argument, callee
    if (n < 2) return false;
    const std::string& name = vm.stack[n - 1].text();
    Value& argument = vm.stack[n - 2];
    bool done = false;
    switch (name.size()) {
        case 3:
            if (name == "len") done = len_of(argument);
            else if (name == "abs") done = abs_of(argument);
            break;
        case 4: done = name == "sqrt" && sqrt_of(argument); break;
        case 9: return to_string_inline(vm);
        default: break;
    }
    if (!done) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.pop_back();
    return true;
}

}  // namespace zorv
