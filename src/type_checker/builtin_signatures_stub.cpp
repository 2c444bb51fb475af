// Stand-in for the builtin signature table until it lands: every builtin
// name is known but unchecked, and PI and E are Float.
#include "builtins/registry.hpp"
#include "type_checker/builtin_signatures.hpp"

namespace zorv {

void register_builtin_signatures(SignatureTable&, VariableTypeTable& variables) {
    variables.insert_or_assign("PI", Type::simple(Type::Kind::Float));
    variables.insert_or_assign("E", Type::simple(Type::Kind::Float));
}

void register_remaining_builtin_names(SignatureTable& functions) {
    for (std::string_view name : builtin_function_names()) {
        std::string key(name);
        if (functions.contains(key)) continue;
        auto canonical = functions.find(std::string(canonical_builtin_name(name)));
        functions.emplace(std::move(key), canonical == functions.end() ? FunctionSignature{} : canonical->second);
    }
}

}  // namespace zorv
