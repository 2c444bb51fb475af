#pragma once
// The static shapes the checker records: a callable's signature, a
// struct's fields and methods, and what an imported module offers.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "type_checker/static_type.hpp"

namespace zorv {

struct FunctionSignature {
    std::vector<std::optional<Type>> params;  // absent: untyped
    std::optional<Type> return_type;          // absent: unknown
};

struct StructTypeInfo {
    std::map<std::string, std::optional<Type>> fields;
    std::map<std::string, FunctionSignature> methods;  // a leading `self` removed
};

// What an imported module offers the checker under its name.
struct ModuleNamespace {
    std::map<std::string, Type> variables;
    std::map<std::string, FunctionSignature> functions;
    std::map<std::string, StructTypeInfo> structs;
};

}  // namespace zorv
