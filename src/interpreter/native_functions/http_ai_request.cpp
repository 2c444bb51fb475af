// Placeholder body: AI request execution is not built yet.
#include "interpreter/native_functions/http_ai.hpp"

namespace zorv {

Result<AiProviderResponse, std::string> execute_ai_request(std::string_view surface, const AiOptions&, const Value&) {
    return fail(std::string(surface) + " failed: AI requests are not available");
}

}  // namespace zorv
