// The options dictionary of the AI natives read into AiOptions, and the
// `body` option merged into a provider request body.
#include <algorithm>

#include "http_client/ai_endpoint_allowlist.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::pair<std::string, Value>>;

// Every message made here starts with "{fn}() ", and ai_options_failure relies on that opening to
// tell a failed check from a refused endpoint. Keep the form when adding checks.
std::string fn_text(std::string_view fn, std::string_view rest) { return std::string(fn) + "() " + std::string(rest); }

// endpoint and model: present, a string, and not blank.
Result<std::string, std::string> required_text(const Entries& options, std::string_view key, std::string_view fn) {
    const Value* value = ai_option_entry(options, key);
    if (value == nullptr || !value->is(ValueTag::Str)) {
        return fail(fn_text(fn, "requires options." + std::string(key) + " (string)"));
    }
    // Trimming is used only for the test. "   " is refused, while " m " is returned with its
    // spaces.
    if (trim_unicode_space(value->text()).empty()) {
        return fail(fn_text(fn, "requires options." + std::string(key) + " to be a non-empty string"));
    }
    return value->text();
}

// Accepts a plain string or a secret value. An absent key is no error, since not every endpoint
// needs one.
Status<std::string> read_api_key(const Entries& options, std::string_view fn, AiOptions& out) {
    const Value* value = ai_option_entry(options, "api_key");
    if (value == nullptr) return Unit{};
    if (!value->is(ValueTag::Str) && !value->is(ValueTag::Secret)) {
        return fail(fn_text(fn, "requires options.api_key to be a string or secret when provided"));
    }
    // An empty key is treated as if none was given, so api_key stays unset and the rest of the
    // code has one case to handle, not two.
    if (!value->text().empty()) out.api_key = value->text();
    return Unit{};
}

// Accepts whole and fractional seconds, so 30 and 0.5 are both valid. When the option is absent,
// the default in AiOptions stays.
Status<std::string> read_timeout(const Entries& options, std::string_view fn, AiOptions& out) {
    const Value* value = ai_option_entry(options, "timeout");
    if (value == nullptr) return Unit{};
    double seconds = 0.0;
    if (value->is(ValueTag::Float)) {
        seconds = value->as_float();
    } else if (value->is(ValueTag::Int)) {
        seconds = static_cast<double>(value->as_int());
    } else {
        return fail(fn_text(fn, "requires options.timeout to be a positive number"));
    }
    // NaN and infinity, and spans no request limit can hold, are refused
    // here rather than reaching the worker's clock arithmetic.
    constexpr double kLongestTimeout = 1.8e19;
    // Written as negated comparisons because NaN compares false with everything: seconds <= 0.0
    // would let it through, while !(seconds > 0.0) refuses it. Infinity fails the second test,
    // zero and negative numbers the first.
    if (!(seconds > 0.0) || !(seconds < kLongestTimeout)) {
        return fail(fn_text(fn, "requires options.timeout to be a positive number"));
    }
    out.timeout = seconds;
    return Unit{};
}

// Copies the headers in the order of the dictionary. The first value that is not a string fails
// the call and is named in the message; headers copied before it do not matter, because
// parse_ai_options then returns no options.
Status<std::string> read_headers(const Entries& options, std::string_view fn, AiOptions& out) {
    const Value* value = ai_option_entry(options, "headers");
    if (value == nullptr) return Unit{};
    auto entries = value_to_dict_map(*value);
    if (!entries) return fail(fn_text(fn, "requires options.headers to be a dictionary of string values"));
    for (auto& [name, header] : *entries) {
        if (!header.is(ValueTag::Str)) {
            return fail(fn_text(fn, "requires options.headers['" + name + "'] to be a string"));
        }
        out.headers.emplace_back(name, header.text());
    }
    return Unit{};
}

Status<std::string> read_structured_errors(const Entries& options, std::string_view fn, AiOptions& out) {
    const Value* value = ai_option_entry(options, "structured_errors");
    if (value == nullptr) return Unit{};
    // Only a real boolean is taken; 1 or "true" is refused instead of being converted.
    if (!value->is(ValueTag::Bool)) {
        return fail(fn_text(fn, "requires options.structured_errors to be a boolean when provided"));
    }
    out.structured_errors = value->as_bool();
    return Unit{};
}

// Any string is accepted, including an empty one; whether the name is a known provider is not
// checked at this point.
Status<std::string> read_provider(const Entries& options, std::string_view fn, AiOptions& out) {
    const Value* value = ai_option_entry(options, "provider");
    if (value == nullptr) return Unit{};
    if (!value->is(ValueTag::Str)) return fail(fn_text(fn, "requires options.provider to be a string when provided"));
    out.provider = value->text();
    return Unit{};
}

}  // namespace

// Searches from the front and returns the first match, or null when the key is absent. A key with
// a Null value still gives a pointer, so the readers see it as present and check its type. The
// pointer leads into entries and ends with it, so do not keep it past the life of a temporary.
const Value* ai_option_entry(const Entries& entries, std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

// Returns the entries by value, so a caller may move from them. The callers treat nullopt as "not
// a dictionary" and word their own error.
std::optional<std::vector<std::pair<std::string, Value>>> value_to_dict_map(const Value& value) {
    return dict_entries(value);
}

// Reads the options in a fixed order and stops at the first fault, so that order decides which
// error is reported when several are wrong. The two flags let callers that send nothing skip the
// cassette and the allow list.
Result<AiOptions, std::string> parse_ai_options(const Entries& options, std::string_view fn, bool read_cassette,
                                                bool check_allow_list) {
    AiOptions out;
    auto endpoint = required_text(options, "endpoint", fn);
    if (!endpoint) return fail(std::move(endpoint).error());
    out.endpoint = std::move(endpoint).value();
    auto model = required_text(options, "model", fn);
    if (!model) return fail(std::move(model).error());
    out.model = std::move(model).value();
    // The readers share one signature so that they can run in a loop. New optional settings belong
    // here, before the allow list, if a refusal has to depend on them.
    for (auto step : {read_api_key, read_timeout, read_headers, read_structured_errors}) {
        if (auto done = step(options, fn, out); !done) return fail(std::move(done).error());
    }
    if (check_allow_list) {
        if (auto allowed = enforce_ai_endpoint_allowlist_from_env(out.endpoint, fn); !allowed) {
            return fail(std::move(allowed).error());
        }
    }
    // Read after the allow list, so a refused endpoint is reported ahead of a badly typed
    // provider.
    if (auto done = read_provider(options, fn, out); !done) return fail(std::move(done).error());
    if (read_cassette) {
        auto cassette = parse_cassette_options(options, fn);
        if (!cassette) return fail(std::move(cassette).error());
        out.cassette = std::move(cassette).value();
    }
    return out;
}

// Every option check raises with a message beginning "{fn}() "; the allow
// list's refusals begin "{fn} failed: " and follow structured_errors, which
// was read (and so is a Bool when present) before the list was consulted.
Value ai_options_failure(const Entries& options, std::string_view fn, std::string message) {
    std::string check_prefix = std::string(fn) + "() ";
    const Value* structured = ai_option_entry(options, "structured_errors");
    // For fn "ai_chat", "ai_chat() requires options.model (string)" has the prefix and is a failed
    // check, while "ai_chat failed: ..." lacks it and is a denial.
    bool denial = message.compare(0, check_prefix.size(), check_prefix) != 0;
    // Looks at the raw option because a failed parse leaves no AiOptions to ask. The type is
    // tested again since this function may be given options whose checks stopped before reaching
    // it.
    if (denial && structured != nullptr && structured->is(ValueTag::Bool) && structured->as_bool()) {
        return ai_endpoint_denied_error(message);
    }
    return value_error(std::move(message));
}

// Copies the entries of options.body into a request body that the caller has already begun.
// reserved lists the keys the caller sets itself. An error can come after some entries were
// inserted, so the body must be dropped on failure, as ai_request_hash does.
Status<std::string> merge_ai_options_body(DictMap& body, const Entries& options,
                                          const std::vector<std::string_view>& reserved, std::string_view fn) {
    const Value* value = ai_option_entry(options, "body");
    if (value == nullptr) return Unit{};
    auto entries = value_to_dict_map(*value);
    if (!entries) return fail(fn_text(fn, "requires options.body to be a dictionary when provided"));
    for (auto& [key, entry] : *entries) {
        // With "model" reserved, a body of {"temperature": 1, "model": "x"} fails on "model"
        // instead of silently overriding the top-level option.
        if (std::find(reserved.begin(), reserved.end(), key) != reserved.end()) {
            return fail(fn_text(fn, "reserves options.body['" + key + "']; pass it via top-level options instead"));
        }
        // Moves out of the local entries list, which is not read again; the caller's options keep
        // their own entry.
        dict_insert(body, key, std::move(entry));
    }
    return Unit{};
}

}  // namespace zorv
