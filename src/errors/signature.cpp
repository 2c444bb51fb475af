// The signature line of a function for completion details and hover text.
// Kept apart because it needs the type checker's display form.
#include "errors/errors.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

std::string format_function_signature(std::string_view name, const std::vector<Type>& params,
                                      const Type& return_type) {
    std::string out = "func ";
    out += name;
    out.push_back('(');
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) out += ", ";
        out += type_display(params[i]);
    }
    out += ") -> ";
    out += type_display(return_type);
    return out;
}

}  // namespace zorv
