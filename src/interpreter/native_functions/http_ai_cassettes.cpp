// Placeholder bodies: AI cassettes are not built yet.
#include "interpreter/native_functions/http_ai.hpp"

namespace zorv {

// The options play no part: the body comes back as it was given.
Value normalize_ai_request(const AiOptions&, const Value& body) { return body; }
Result<std::string, std::string> hash_normalized_ai_request(const Value&) {
    return fail(std::string("AI request hash is not available"));
}
// Succeeds with a default-built CassetteLookup for any arguments, whereas hashing and recording
// fail. A caller therefore has to look inside the result, not just test it for an error.
Result<CassetteLookup, std::string> replay_ai_cassette(std::string_view, std::string_view, std::string_view) {
    return CassetteLookup{};
}
Status<std::string> record_ai_cassette(std::string_view, std::string_view, std::string_view, const Value&,
                                       const AiOptions&, int64_t, const Value&, std::string_view) {
    return fail(std::string("AI cassettes are not available"));
}

}  // namespace zorv
