#pragma once
// What the AI natives pass between their parts: the parsed options, the
// provider's answer (live or replayed) and the cassette mode, and the steps
// every AI native takes (options, messages, request execution, errors).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Whether and where exchanges are replayed and recorded.
struct CassetteMode {
    enum class Kind : uint8_t { Off, Record, Replay, Fallthrough };
    Kind kind = Kind::Off;
    std::string replay_dir;  // Replay, Fallthrough
    std::string record_dir;  // Record, Fallthrough
};

// One call's options, parsed once and read by every later step.
struct AiOptions {
    std::string endpoint;
    std::string model;
    HttpHeaderList headers;
    std::string provider;
    // Leaves the natives only towards the Authorization header and the
    // redaction of texts; never placed in a result.
    std::optional<std::string> api_key;
    std::optional<CassetteMode> cassette;
    double timeout = 30.0;
    bool structured_errors = false;
};

// The provider's answer to one request, live or replayed. A status outside
// 200..299 is not a failure here: the natives test it.
struct AiProviderResponse {
    std::string body_text;                  // lossy UTF-8
    std::optional<std::string> decode_failure;  // present exactly when json is not
    std::optional<Value> json;
    Value headers;                          // Dict, lower-case names
    int64_t status = 0;
};

// A tool call that passed validation: its id and function name.
struct ToolCallRef {
    std::string id;
    std::string function_name;
};

// A script dictionary's entries (Dict or FixedDict), else nothing.
std::optional<std::vector<std::pair<std::string, Value>>> value_to_dict_map(const Value& value);

// The entry under `key` of a dictionary read by value_to_dict_map, or null.
const Value* ai_option_entry(const std::vector<std::pair<std::string, Value>>& entries, std::string_view key);

// The options dictionary read into AiOptions; `read_cassette` and
// `check_allow_list` are false only for ai_request_hash.
Result<AiOptions, std::string> parse_ai_options(const std::vector<std::pair<std::string, Value>>& options,
                                                std::string_view fn, bool read_cassette, bool check_allow_list);
// What a native answers when parse_ai_options failed: an allow-list refusal
// under structured_errors is the Err of kind "endpoint_denied"; every other
// failure is the raised message (an Error value, as native_failure makes).
Value ai_options_failure(const std::vector<std::pair<std::string, Value>>& options, std::string_view fn,
                         std::string message);
Result<CassetteMode, std::string> parse_cassette_options(const std::vector<std::pair<std::string, Value>>& options,
                                                         std::string_view fn);
// A prompt string or a messages array as the list of ChatMessage Dicts.
Result<std::vector<Value>, std::string> normalize_chat_messages(const Value& prompt_or_messages, std::string_view fn);
Result<Value, std::string> normalize_chat_content(const Value& content, std::string_view fn, std::string_view path);
Result<std::vector<ToolCallRef>, std::string> check_tool_calls(const Value& tool_calls, std::string_view fn);
Value make_chat_message(std::string_view role, Value content);
// The `body` option merged into the request body, reserved keys refused.
Status<std::string> merge_ai_options_body(DictMap& body, const std::vector<std::pair<std::string, Value>>& options,
                                          const std::vector<std::string_view>& reserved, std::string_view fn);

// The request as hashed and stored, its hash, and the cassette store.
Value normalize_ai_request(const AiOptions& options, const Value& body);
Result<std::string, std::string> hash_normalized_ai_request(const Value& normalized);
struct CassetteLookup {
    std::optional<AiProviderResponse> hit;  // nothing: a miss
};
Result<CassetteLookup, std::string> replay_ai_cassette(std::string_view surface, std::string_view dir,
                                                       std::string_view hash);
Status<std::string> record_ai_cassette(std::string_view surface, std::string_view dir, std::string_view hash,
                                       const Value& normalized, const AiOptions& options, int64_t status,
                                       const Value& headers, std::string_view body_text);

// The Err values of the AI natives, plain or structured as the options say.
Value ai_transport_error(std::string_view surface, const AiOptions& options, std::string_view message);
Value ai_http_status_error(std::string_view surface, const AiOptions& options, int64_t status, const Value& headers,
                           std::string_view body_text);
Value ai_decode_error(std::string_view surface, const AiOptions& options, std::string_view error,
                      std::string_view body_text);
Value ai_invalid_response_error(const AiOptions& options, std::string_view message);
// The Err of an allow-list refusal met while the options were parsed: kind
// "endpoint_denied", the message unredacted, the other members null.
Value ai_endpoint_denied_error(std::string_view message);
std::string redact_ai_secrets(std::string_view text, const AiOptions& options, bool excerpt);
bool is_redacted_header(std::string_view name);

// One exchange with the provider (cassette lookup, allow list, policy,
// worker thread, POST, recording). Blocks; every failure is a text.
Result<AiProviderResponse, std::string> execute_ai_request(std::string_view surface, const AiOptions& options,
                                                           const Value& body);
// The provider body decoded: JSON, or an event stream folded into one
// chat-completion object.
Result<Value, std::string> decode_ai_response_body(std::string_view body, const Value& headers);
// The result keys every chat-like native adds from a decoded response.
void add_ai_response_fields(DictMap& result, const Value& decoded, std::string_view provider, bool with_tool_calls);

}  // namespace zorv
