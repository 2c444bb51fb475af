#pragma once
// The checker's table of builtin signatures, built per check from static
// lists.
#include <optional>
#include <string>
#include <unordered_map>

#include "type_checker/signatures.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

using SignatureTable = std::unordered_map<std::string, FunctionSignature>;
using VariableTypeTable = std::unordered_map<std::string, std::optional<Type>>;

// The listed builtins in their filling order, then PI and E as Float.
void register_builtin_signatures(SignatureTable& functions, VariableTypeTable& variables);

// Every other name of the builtin list: an alias gets a copy of its
// canonical name's entry, any other name an empty (unchecked) one.
void register_remaining_builtin_names(SignatureTable& functions);

}  // namespace zorv
