// Placeholder bodies: AI response decoding is not built yet.
#include "interpreter/native_functions/http_ai.hpp"

namespace zorv {

Result<Value, std::string> decode_ai_response_body(std::string_view, const Value&) {
    return fail(std::string("AI response decoding is not available"));
}
void add_ai_response_fields(DictMap&, const Value&, std::string_view, bool) {}

}  // namespace zorv
