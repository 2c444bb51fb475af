// Findings about the value: JSON-pointer paths, the call's budget of 10000
// diagnostics or 4 MiB of their text, and the result dictionary.
#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {

// The escape for "~" keeps the pointer reversible: the key "a~1/b" is appended as "/a~01~1b". An
// empty segment still adds the "/", so an empty key gets a path different from its parent's.
void json_pointer_append(std::string& path, std::string_view segment) {
    path += '/';
    for (char c : segment) {
        if (c == '~') {
            path += "~0";
        } else if (c == '/') {
            path += "~1";
        } else {
            path += c;
        }
    }
}

SchemaStatus push_diagnostic(SchemaValidationContext& context, DiagnosticSink& sink, std::string_view path,
                             std::string_view keyword, std::string message) {
    uint64_t size = 0, total = 0;
    // The new total is worked out aside and stored only after the check below, so a refused
    // diagnostic leaves both counters as they were.
    bool overflow = __builtin_add_overflow(uint64_t{path.size()}, uint64_t{keyword.size()}, &size) ||
                    __builtin_add_overflow(size, uint64_t{message.size()}, &size) ||
                    __builtin_add_overflow(context.diagnostic_bytes, size, &total);
    // The 10000th diagnostic still passes and the next one fails; a text total of exactly 4194304
    // bytes passes too.
    if (context.diagnostic_count >= kSchemaMaxDiagnostics || overflow || total > kSchemaMaxDiagnosticBytes) {
        return fail(SchemaError("exceeded diagnostic limit (10000 errors or 4194304 string bytes)"));
    }
    ++context.diagnostic_count;
    context.diagnostic_bytes = total;
    ++sink.produced;
    // Without a list the text is dropped, though the budget has been charged. The keyword stays a
    // view, so callers must pass text that outlives the list, such as a literal or a name from the
    // keyword table.
    if (sink.kept) sink.kept->push_back(SchemaDiagnostic{std::string(path), std::move(message), keyword});
    return Unit{};
}

Value schema_result_value(std::vector<SchemaDiagnostic> diagnostics) {
    std::vector<Value> errors;
    errors.reserve(diagnostics.size());
    for (SchemaDiagnostic& diagnostic : diagnostics) {
        DictMap entry;
        entry.reserve(3);
        dict_insert(entry, "path", value_string_from_owned(std::move(diagnostic.path)));
        dict_insert(entry, "message", value_string_from_owned(std::move(diagnostic.message)));
        dict_insert(entry, "keyword", value_string_from_str(diagnostic.keyword));
        errors.push_back(Value::new_dict(std::move(entry)));
    }
    DictMap result;
    result.reserve(2);
    // This must come before the next insert, which moves the list away.
    dict_insert(result, "valid", Value::from_bool(errors.empty()));
    dict_insert(result, "errors", value_array(std::move(errors)));
    return Value::new_dict(std::move(result));
}

}  // namespace zorv
