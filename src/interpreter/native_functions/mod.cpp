#include "interpreter/native_functions/mod.hpp"

#include "interpreter/mod.hpp"

namespace zorv {

Value call_native(NativeContext& context, std::string_view name, std::vector<Value> args) {
    return value_error("Unknown native function: " + std::string(name));
}

Value call_native(Interpreter& interpreter, std::string_view name, std::vector<Value> args) {
    NativeContext context{interpreter.capabilities, interpreter.captured_output, &interpreter};
    return call_native(context, name, std::move(args));
}

}  // namespace zorv
