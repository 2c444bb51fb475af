#pragma once
// Methods of built-in objects called from bytecode. A field read on a
// channel, image, HTTP server or ArgParser struct yields a native named by a
// family prefix and the method; calling it lands here.
#include <optional>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

struct Vm;

// The method's result (an Error value on failure), or nothing when the
// name carries no method prefix.
std::optional<Value> call_builtin_object_method(Vm& vm, std::string_view name, std::vector<Value>& args);

}  // namespace zorv
