// The Err values AI natives return for a failed request: a redacted message,
// or under structured_errors a dict that classifies the failure.
#include <chrono>

#include "support/ascii_case.hpp"
#include "builtins/json.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/ai/retry_after.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

// The members of a structured error that only some kinds fill.
struct ErrorDetails {
    // Set by ai_http_status_error alone; other kinds leave it unset.
    std::optional<int64_t> http_status;
    // Taken from the response headers, so it is unset when they have no usable retry-after entry.
    std::optional<int64_t> retry_after_ms;
    std::optional<std::string> provider_code;
    // Filled with text already cut to excerpt length by redact_ai_secrets.
    std::optional<std::string> body_excerpt;
};

// An absent number becomes a default Value, so its key can stay in the dictionary.
Value optional_int(const std::optional<int64_t>& value) { return value ? Value::from_int(*value) : Value(); }

Value optional_text(const std::optional<std::string>& value) {
    return value ? value_string_from_str(*value) : Value();
}

// The last argument, false, turns off the excerpt limit: the message is masked but not shortened.
Value ai_plain_error(const AiOptions& options, std::string_view message) {
    return value_err(value_string_from_owned(redact_ai_secrets(message, options, false)));
}

// Writes all six keys whatever the kind, so a script can read any of them without first testing
// whether it exists. The message is stored as given; masking is done by ai_structured_error before
// it calls this.
Value structured_error_dict(std::string_view kind, std::string message, const ErrorDetails& details) {
    DictMap map;
    dict_insert(map, "kind", value_string_from_str(kind));
    dict_insert(map, "message", value_string_from_owned(std::move(message)));
    dict_insert(map, "http_status", optional_int(details.http_status));
    dict_insert(map, "retry_after_ms", optional_int(details.retry_after_ms));
    dict_insert(map, "provider_code", optional_text(details.provider_code));
    dict_insert(map, "body_excerpt", optional_text(details.body_excerpt));
    return value_err(Value::new_dict(std::move(map)));
}

// Masks the message and both text details, then builds the dictionary. details is taken by value
// because the lambda rewrites its members in place; the two numbers need no masking.
Value ai_structured_error(const AiOptions& options, std::string_view kind, std::string_view message,
                          ErrorDetails details) {
    auto redact = [&](std::optional<std::string>& text) {
        if (text) text = redact_ai_secrets(*text, options, false);
    };
    redact(details.provider_code);
    redact(details.body_excerpt);
    return structured_error_dict(kind, redact_ai_secrets(message, options, false), details);
}

// Tests for a fixed opening: surface "ai_chat" and kind "replay_miss" give the prefix ai_chat
// failed: kind:"replay_miss" with a space after it. substr stops at the end of a shorter message,
// which then simply compares unequal.
bool starts_with_kind(std::string_view message, std::string_view surface, std::string_view kind) {
    std::string prefix = std::string(surface) + " failed: kind:\"" + std::string(kind) + "\" ";
    return message.substr(0, prefix.size()) == prefix;
}

// Derives the kind from the wording of the message. The explicit prefixes are tried before the
// timeout words, so a replay miss whose text mentions a timeout keeps its own kind. What matches
// nothing counts as "network". Rewording these messages elsewhere would change the kind that
// scripts see.
std::string_view transport_kind(std::string_view surface, std::string_view message) {
    if (starts_with_kind(message, surface, "endpoint_denied")) return "endpoint_denied";
    if (starts_with_kind(message, surface, "replay_miss")) return "replay_miss";
    std::string lower = ascii_lower_text(message);
    if (lower.find("timeout") != std::string::npos || lower.find("timed out") != std::string::npos) return "timeout";
    return "network";
}

// The first string-valued retry-after entry decides.
std::optional<int64_t> header_retry_after_ms(const Value& headers) {
    auto entries = value_to_dict_map(headers);
    if (!entries) return std::nullopt;
    for (const auto& [name, value] : *entries) {
        // 11 is the length of "retry-after", so names of other lengths are passed over without
        // being lowercased. An entry that is not a string is skipped and the search goes on.
        if (name.size() != 11 || !value.is(ValueTag::Str)) continue;
        if (ascii_lower_text(name) == "retry-after") {
            // A Retry-After header may hold a date instead of a number of seconds, and a date
            // gives a delay only when measured against the current time.
            return retry_after_ms(value.text(), std::chrono::system_clock::now());
        }
    }
    return std::nullopt;
}

// Treats a member of another type like a missing one, so the caller moves on to its next choice.
// The pointer leads into dict and is valid only while that lives.
const Value* string_member(const Value& dict, std::string_view key) {
    const Value* member = dict_get(dict, key);
    return member != nullptr && member->is(ValueTag::Str) ? member : nullptr;
}

// error.code, else error.type, else the top-level code, when a string.
std::optional<std::string> provider_error_code(std::string_view body) {
    auto parsed = parse_json_text(body);
    // An error body need not be JSON, for instance an HTML page; it then just has no code.
    if (!parsed || !parsed->is(ValueTag::Dict)) return std::nullopt;
    const Value* error = dict_get(*parsed, "error");
    if (error != nullptr && error->is(ValueTag::Dict)) {
        // A numeric code is passed over: {"error": {"code": 7, "type": "quota"}} gives "quota".
        if (const Value* code = string_member(*error, "code")) return code->text();
        if (const Value* type = string_member(*error, "type")) return type->text();
    }
    // Reached also when error is a dictionary with neither string, not only when it is missing.
    if (const Value* code = string_member(*parsed, "code")) return code->text();
    return std::nullopt;
}

}  // namespace

// Takes no options and always gives the structured form; ai_options_failure calls it only after
// finding structured_errors set.
Value ai_endpoint_denied_error(std::string_view message) {
    return structured_error_dict("endpoint_denied", std::string(message), ErrorDetails{});
}

// The kind is read from the message before masking, so a replaced piece of text cannot hide the
// words that transport_kind looks for.
Value ai_transport_error(std::string_view surface, const AiOptions& options, std::string_view message) {
    if (!options.structured_errors) return ai_plain_error(options, message);
    return ai_structured_error(options, transport_kind(surface, message), message, ErrorDetails{});
}

Value ai_http_status_error(std::string_view surface, const AiOptions& options, int64_t status, const Value& headers,
                           std::string_view body_text) {
    // The body is masked and cut on its own before it joins the message, so the length limit
    // applies to the body alone and the surface and status are never cut off.
    std::string excerpt = redact_ai_secrets(body_text, options, true);
    std::string message =
        std::string(surface) + " failed with HTTP status " + std::to_string(status) + ": " + excerpt;
    if (!options.structured_errors) return ai_plain_error(options, message);
    // The values must follow the order of the ErrorDetails fields. The provider code is read from
    // the full body, because the shortened excerpt may no longer parse as JSON;
    // ai_structured_error masks the code afterwards.
    ErrorDetails details{status, header_retry_after_ms(headers), provider_error_code(body_text), excerpt};
    // Status 429 is how HTTP says "too many requests", so it gets its own kind and scripts can
    // back off without comparing numbers.
    return ai_structured_error(options, status == 429 ? "rate_limited" : "http_error", message, std::move(details));
}

// The plain form names only the parse error. The body is shown in the structured form alone, as an
// excerpt, and http_status stays unset there.
Value ai_decode_error(std::string_view surface, const AiOptions& options, std::string_view error,
                      std::string_view body_text) {
    std::string message = std::string(surface) + " failed: response was not valid JSON (" + std::string(error) + ")";
    if (!options.structured_errors) return ai_plain_error(options, message);
    ErrorDetails details;
    details.body_excerpt = redact_ai_secrets(body_text, options, true);
    return ai_structured_error(options, "decode_error", message, std::move(details));
}

// For an answer that was decoded but is not usable: no detail is filled, so the message has to say
// what was wrong.
Value ai_invalid_response_error(const AiOptions& options, std::string_view message) {
    if (!options.structured_errors) return ai_plain_error(options, message);
    return ai_structured_error(options, "invalid_response", message, ErrorDetails{});
}

}  // namespace zorv
