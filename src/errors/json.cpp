// JSON forms of a Diagnostic and of the error document of a failed run.
#include "errors/errors.hpp"

namespace zorv {

// An absent text becomes null, so the key stays in the object and readers can rely on its
// presence.
static JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

// A line or column of 0, meaning unknown, is written as the number 0. The kind, suggestion and
// note have no key here, so setting them does not change this form.
JsonValue diagnostic_to_json(const Diagnostic& diagnostic) {
    JsonValue json = JsonValue::object();
    json.set("code", diagnostic.code);
    json.set("column", diagnostic.column);
    json.set("file", optional_text(diagnostic.file));
    json.set("help", optional_text(diagnostic.help));
    json.set("line", diagnostic.line);
    json.set("message", diagnostic.message);
    json.set("severity", severity_name(diagnostic.severity));
    json.set("subsystem", subsystem_name(diagnostic.subsystem));
    return json;
}

JsonValue runtime_error_envelope(const Diagnostic& diagnostic, uint32_t exit_code) {
    JsonValue json = JsonValue::object();
    json.set("command", "run");
    json.set("contract_version", "1.0.0");
    json.set("diagnostic", diagnostic_to_json(diagnostic));
    // Widened to the same integer type as line and column.
    json.set("exit_code", uint64_t{exit_code});
    json.set("kind", "runtime_diagnostic");
    json.set("status", "error");
    return json;
}

}  // namespace zorv
