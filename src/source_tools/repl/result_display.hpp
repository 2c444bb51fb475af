#pragma once
// How the REPL shows the value of an expression statement: the top level
// coloured and one level into collections, nested values as plain text.
#include <string>

#include "interpreter/value.hpp"

namespace zorv {

// Writes "=> " and the value, and a line end.
void print_repl_result(const Value& value);
// The plain text of a value inside a collection: collections and structs
// become "[...]", "{...}" and "<Name>".
std::string format_repl_nested_value(const Value& value);

}  // namespace zorv
