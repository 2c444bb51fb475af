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

// `map`, `filter`, `take` and `collect` called as methods (CallNative with
// the receiver first) on a receiver without a member of that name; `next`
// reaches the same through FieldGet. They answer as the interpreter does:
// lazy iterator stages and their consumers.
bool is_iterator_method_form(std::string_view method, const std::vector<Value>& args);
Value call_iterator_method_form(Vm& vm, std::string_view method, std::vector<Value> args);

}  // namespace zorv
