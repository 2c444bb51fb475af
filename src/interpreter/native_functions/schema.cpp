// json_schema_validate: the schema check, then validation with diagnostics.
#include "interpreter/native_functions/schema.hpp"

namespace zorv {

NativeOutcome call_schema_native(NativeContext&, std::string_view name, std::span<const Value>) {
    if (name != "json_schema_validate") return native_not_handled();
    return native_failure("json_schema_validate is not built yet");
}

}  // namespace zorv
