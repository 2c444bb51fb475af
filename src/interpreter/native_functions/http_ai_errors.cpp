// Placeholder bodies: AI errors and redaction are not built yet.
#include "interpreter/native_functions/http_ai.hpp"

namespace zorv {

// The message becomes the whole error text, with no surface name in front.
Value ai_transport_error(std::string_view, const AiOptions&, std::string_view message) {
    return value_err(value_string_from_str(message));
}
// Only the surface and the status reach the text: "chat" with 503 gives "chat failed: HTTP 503".
Value ai_http_status_error(std::string_view surface, const AiOptions&, int64_t status, const Value&, std::string_view) {
    return value_err(value_string_from_owned(std::string(surface) + " failed: HTTP " + std::to_string(status)));
}
// Same "failed:" form as the status error, with the decoder's message in place of the code.
Value ai_decode_error(std::string_view surface, const AiOptions&, std::string_view error, std::string_view) {
    return value_err(value_string_from_owned(std::string(surface) + " failed: " + std::string(error)));
}
// Like the transport error, it wraps the message unchanged.
Value ai_invalid_response_error(const AiOptions&, std::string_view message) {
    return value_err(value_string_from_str(message));
}
std::string redact_ai_secrets(std::string_view text, const AiOptions&, bool) { return std::string(text); }
bool is_redacted_header(std::string_view) { return false; }

}  // namespace zorv
