// json_schema_validate: the schema check, then validation with diagnostics.
// Findings about the value are the result; a broken schema, an unsupported
// reference or an exhausted limit fails the call.
#include "interpreter/native_functions/schema/schema.hpp"

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

SchemaResult<std::vector<SchemaDiagnostic>> validate_value(const Value& value, const Value& schema) {
    SchemaValidationContext context;
    if (SchemaStatus checked = precheck_schema(schema, schema, 0, context); !checked) {
        return fail(std::move(checked).error());
    }
    std::vector<SchemaDiagnostic> diagnostics;
    DiagnosticSink sink{&diagnostics};
    std::string path;
    if (SchemaStatus s = validate_against_schema(value, schema, schema, path, 0, context, sink); !s) {
        return fail(std::move(s).error());
    }
    return diagnostics;
}

}  // namespace

NativeOutcome call_schema_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name != "json_schema_validate") return native_not_handled();
    if (args.size() != 2) {
        return native_failure("json_schema_validate() expects 2 arguments (value, schema), got " +
                              std::to_string(args.size()));
    }
    SchemaResult<std::vector<SchemaDiagnostic>> diagnostics = validate_value(args[0], args[1]);
    if (!diagnostics) return native_failure("json_schema_validate() " + diagnostics.error());
    return schema_result_value(std::move(diagnostics).value());
}

}  // namespace zorv
