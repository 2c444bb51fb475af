// The token arms check their argument count and kinds, then hand the work
// to the token bodies. They do no I/O and need no grant.
#include "interpreter/native_functions/http/jwt.hpp"

#include <string>

#include "builtins/jwt.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

std::string count_message(std::string_view name, std::string_view params, size_t given) {
    return std::string(name) + "() expects 2 arguments (" + std::string(params) + "), got " + std::to_string(given);
}

// A plain Dict, or the VM's FixedDict form of a dict literal.
bool is_payload_dict(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

NativeOutcome jwt_encode(Args args) {
    if (args.size() != 2) return native_failure(count_message("jwt_encode", "payload, secret", args.size()));
    if (!is_payload_dict(args[0]) || !args[1].is(ValueTag::Str)) {
        return native_failure("jwt_encode requires a dictionary payload and secret key string");
    }
    auto token = jwt_encode_impl(*dict_entries(args[0]), args[1].text());
    if (!token) return native_failure(std::move(token).error());
    return value_string_from_owned(std::move(token).value());
}

// The count and kind checks jwt_decode and jwt_verify share; the message
// of the first that fails.
std::optional<std::string> token_arguments_fault(std::string_view name, Args args) {
    if (args.size() != 2) return count_message(name, "token, secret", args.size());
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return std::string(name) + " requires a token string and secret key string";
    }
    return std::nullopt;
}

NativeOutcome jwt_decode(Args args) {
    if (auto fault = token_arguments_fault("jwt_decode", args)) return native_failure(std::move(*fault));
    auto claims = jwt_decode_impl(args[0].text(), args[1].text());
    if (!claims) return native_failure(std::move(claims).error());
    return std::move(claims).value();
}

NativeOutcome jwt_verify(Args args) {
    if (auto fault = token_arguments_fault("jwt_verify", args)) return native_failure(std::move(*fault));
    return Value::from_bool(jwt_verify_impl(args[0].text(), args[1].text()));
}

}  // namespace

NativeOutcome call_http_jwt_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "jwt_encode") return jwt_encode(args);
    if (name == "jwt_decode") return jwt_decode(args);
    if (name == "jwt_verify") return jwt_verify(args);
    return native_not_handled();
}

}  // namespace zorv
