// Builtins the loop completes itself when their argument is of the common
// kind: the same result as the native entry, without its name dispatch.
// `to_string` is what every string interpolation calls; `sqrt` is the
// common math call of numeric loops.
#include <charconv>
#include <cmath>

#include "benchmarks/runtime_measurements.hpp"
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

bool sqrt_inline(Vm& vm) {
    size_t n = vm.stack.size();  // ... argument, callee
    if (n < 2 || vm.stack[n - 1].text() != "sqrt") return false;
    Value& argument = vm.stack[n - 2];
    // Negatives fail in the native with its message; NaN goes there too.
    if (!argument.is(ValueTag::Float) || !(argument.as_float() >= 0.0)) return false;
    argument = Value::from_float(std::sqrt(argument.as_float()));
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.pop_back();
    return true;
}

}  // namespace zorv
