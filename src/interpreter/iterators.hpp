#pragma once
// Iterator pipelines over arrays and generators: the stages that map,
// filter and take build, and their two consumers.
#include <optional>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

struct Interpreter;

// Some(item) or None, or an error value. The iterator is a value: the one
// given is not advanced, only a Generator source moves on.
Value iterator_next(Interpreter& interpreter, Value iterator);
// An Array of the items, or an error value.
Value collect_iterator(Interpreter& interpreter, Value iterator);

// map, filter, take (one argument) and next, collect (none) on any
// receiver; nothing when the name and count are not one of those.
std::optional<Value> call_iterator_method(Interpreter& interpreter, const Value& receiver, std::string_view method,
                                          const std::vector<Value>& args);

}  // namespace zorv
