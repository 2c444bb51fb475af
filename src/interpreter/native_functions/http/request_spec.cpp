// The options of http_request, read in their fixed order into the record
// its worker runs.
#include "interpreter/native_functions/http/request_spec.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "builtins/unicode_props.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

using Entries = std::vector<std::pair<std::string, Value>>;

// The smallest timeout a request gets, in seconds.
constexpr double kMinTimeoutSeconds = 0.001;
// Beyond this many seconds a timeout no longer fits a duration.
constexpr double kMaxTimeoutSeconds = 9.0e9;

// Matches the key exactly and returns the first hit. The pointer leads into `options`, so it lasts
// only as long as they stay unchanged. Null means the key is absent, which differs from a key
// present with a null value: several readers below reject the latter.
const Value* find_option(const Entries& options, std::string_view key) {
    for (const auto& [name, value] : options) {
        if (name == key) return &value;
    }
    return nullptr;
}

Failure<HttpOptionProblem> err_problem(std::string message) { return fail(HttpOptionProblem{std::move(message), false}); }
Failure<HttpOptionProblem> raised_problem(std::string message) { return fail(HttpOptionProblem{std::move(message), true}); }

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// may hold for bytes above 127.
bool is_tchar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// response_stream: Bool, or "collect" with a callback.
Result<bool, HttpOptionProblem> read_response_stream(const Value* value, bool has_callback, bool& collect) {
    // Written on every call, so whatever the caller had in `collect` beforehand does not matter.
    collect = value && value->is(ValueTag::Str) && value->text() == "collect";
    if (collect && !has_callback) return raised_problem("response_stream=collect requires a callback");
    bool stream = collect;
    if (value && !collect) {
        // A wrong type comes back as Err, while a mismatch between the option and the callback is
        // raised. The number 1 is thus an Err, but "collect" without a callback is raised.
        if (!value->is(ValueTag::Bool)) return err_problem("HTTP response_stream must be a boolean");
        stream = value->as_bool();
    }
    // Also catches a callback given with the option left out, since `stream` is then still false.
    if (has_callback && !stream) return raised_problem("http_request() stream callback requires options.response_stream=true");
    return stream;
}

// Only Int and Float are taken; a missing option or a value of another type, such as the text "5",
// leaves the default of 30 seconds without an error.
Result<double, HttpOptionProblem> read_timeout(const Value* value) {
    double seconds = 30.0;
    if (value && value->is(ValueTag::Int)) seconds = static_cast<double>(value->as_int());
    if (value && value->is(ValueTag::Float)) seconds = value->as_float();
    // NaN needs its own test because it compares false with the ceiling. Positive infinity is
    // caught by the comparison.
    if (std::isnan(seconds) || seconds > kMaxTimeoutSeconds) {
        return err_problem("HTTP timeout must be a finite number of seconds that fits a duration");
    }
    // Zero and negative values are lifted to the minimum rather than refused: 0 and -5 both give
    // 0.001, while 2 gives 2.0.
    return std::max(seconds, kMinTimeoutSeconds);
}

Result<uint64_t, HttpOptionProblem> read_max_response_bytes(const Value* value) {
    if (!value) return kMaxNetworkBodyBytes;
    if (!value->is(ValueTag::Int)) return err_problem("HTTP max_response_bytes must be an integer");
    int64_t n = value->as_int();
    // The sign is tested first, so a negative number never reaches the cast, where -1 would become
    // the largest unsigned value.
    if (n < 1 || static_cast<uint64_t>(n) > kMaxNetworkBodyBytes) {
        return err_problem("HTTP max_response_bytes must be 1-" + std::to_string(kMaxNetworkBodyBytes));
    }
    return static_cast<uint64_t>(n);
}

// True only for "deny_private". Leaving the option out means the same as "inherit", and the texts
// are compared with case, so "Inherit" is an error.
Result<bool, HttpOptionProblem> read_destination_policy(const Value* value) {
    if (!value) return false;
    if (!value->is(ValueTag::Str)) return err_problem("HTTP destination_policy must be a string");
    if (value->text() == "inherit") return false;
    if (value->text() == "deny_private") return true;
    return err_problem("Invalid HTTP destination_policy '" + value->text() + "'; expected inherit or deny_private");
}

// True means redirects are followed, which is also the result when the option is missing.
Result<bool, HttpOptionProblem> read_redirects(const Value* value) {
    if (!value) return true;
    if (!value->is(ValueTag::Str)) return err_problem("HTTP redirects policy must be a string");
    if (value->text() == "follow") return true;
    if (value->text() == "none") return false;
    return err_problem("Invalid HTTP redirects policy '" + value->text() + "'; expected follow or none");
}

// `_headers` wins over `headers`; only Str values become headers.
HttpHeaderList read_headers(const Entries& options) {
    const Value* headers = find_option(options, "_headers");
    // The fallback depends on presence alone: a `_headers` that is not a dictionary still hides
    // `headers`, and the request then gets no headers from the options.
    if (!headers) headers = find_option(options, "headers");
    HttpHeaderList list;
    if (!headers || !(headers->is(ValueTag::Dict) || headers->is(ValueTag::FixedDict))) return list;
    auto entries = dict_entries(*headers);
    for (auto& [name, value] : *entries) {
        // Values of other types are skipped without an error, so a number must be turned into text
        // by the script to be sent.
        if (value.is(ValueTag::Str)) list.emplace_back(name, value.text());
    }
    return list;
}

// Like the headers, `_body` hides `body` as soon as it is present, whatever its type. An empty Str
// gives an empty but present body, whereas a value that is neither Str nor Bytes gives none at
// all.
std::optional<std::vector<uint8_t>> read_body(const Entries& options) {
    const Value* body = find_option(options, "_body");
    if (!body) body = find_option(options, "body");
    if (body && body->is(ValueTag::Str)) return std::vector<uint8_t>(body->text().begin(), body->text().end());
    if (body && body->is(ValueTag::Bytes)) return body->payload<BytesObject>().bytes;
    return std::nullopt;
}

}  // namespace

// Upper-cases first and then checks the result, so the message quotes the upper-cased text.
// "patch" gives "PATCH"; "get x" fails because a space is not a token character.
Result<std::string, std::string> parse_http_method(std::string_view method) {
    std::string upper;
    append_full_uppercase(upper, method);
    // The loop below would accept an empty text, having nothing to reject, so emptiness is settled
    // here.
    bool token = !upper.empty();
    for (char c : upper) token = token && is_tchar(static_cast<unsigned char>(c));
    if (!token) return fail("Invalid HTTP method '" + upper + "': invalid HTTP method");
    return upper;
}

// The order of the reads is visible to scripts, since the first problem decides both the message
// and whether it is raised. A new option placed earlier can change which error a script with two
// broken options sees.
Result<HttpRequestSpec, HttpOptionProblem> read_http_request_spec(std::string url, const Entries& options,
                                                                  bool has_callback, bool& collect) {
    HttpRequestSpec spec;
    spec.url = std::move(url);
    // Comes first, so a callback that does not fit response_stream is raised even when a later
    // option, such as the method, is broken too.
    auto stream = read_response_stream(find_option(options, "response_stream"), has_callback, collect);
    if (!stream) return fail(std::move(stream).error());
    spec.response_stream = *stream;

    const Value* method = find_option(options, "method");
    // A method that is not a Str is ignored and the spec keeps GET; only a Str can fail the token
    // check.
    if (method && method->is(ValueTag::Str)) {
        auto parsed = parse_http_method(method->text());
        if (!parsed) return err_problem(std::move(parsed).error());
        spec.method = std::move(*parsed);
    }
    auto timeout = read_timeout(find_option(options, "timeout"));
    if (!timeout) return fail(std::move(timeout).error());
    spec.timeout_seconds = *timeout;
    auto max_bytes = read_max_response_bytes(find_option(options, "max_response_bytes"));
    if (!max_bytes) return fail(std::move(max_bytes).error());
    spec.max_response_bytes = *max_bytes;
    auto deny = read_destination_policy(find_option(options, "destination_policy"));
    if (!deny) return fail(std::move(deny).error());
    spec.explicit_deny_private = *deny;
    if (const Value* pin = find_option(options, "pin_dns")) {
        if (!pin->is(ValueTag::Bool)) return err_problem("HTTP pin_dns must be a boolean");
        spec.pin_dns = pin->as_bool();
    }
    auto follow = read_redirects(find_option(options, "redirects"));
    if (!follow) return fail(std::move(follow).error());
    spec.follow_redirects = *follow;
    // Neither of these last two reads can report a problem; values they cannot use are left out.
    spec.headers = read_headers(options);
    spec.body = read_body(options);
    return spec;
}

}  // namespace zorv
