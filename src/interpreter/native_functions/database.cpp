#include "interpreter/native_functions/database.hpp"

namespace zorv {

// Placeholder until the family is built: declines every name.
NativeOutcome call_database_native(NativeContext&, std::string_view, std::span<const Value>) {
    return native_not_handled();
}

}  // namespace zorv
