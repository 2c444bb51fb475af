// async_http_get and async_http_post, the call side: the argument checks
// in their order. There is no HTTP client yet, so a call that passes them
// ends as an unknown native; nothing is sent.
#include "interpreter/native_functions/async_natives.hpp"

namespace zorv {

namespace {

NativeOutcome no_client_yet(std::string_view name) {
    return native_failure("Unknown native function: " + std::string(name));
}

NativeOutcome async_http_get(std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("async_http_get() expects 1 argument (url), got ", args.size());
    if (!args[0].is(ValueTag::Str)) return native_failure("async_http_get() requires a string URL argument");
    // The outbound destination check of the URL goes here, before anything
    // is started.
    return no_client_yet("async_http_get");
}

NativeOutcome async_http_post(std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 3) {
        return async_arity_failure("async_http_post() expects 2-3 arguments (url, body, headers?), got ", args.size());
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("async_http_post() requires a string URL argument");
    if (!args[1].is(ValueTag::Str)) return native_failure("async_http_post() requires a string body argument");
    // The outbound destination check goes here: its refusal comes before
    // a wrong headers argument.
    if (args.size() == 3 && !is_plain_dict(args[2])) return native_failure("async_http_post() headers must be a dictionary");
    return no_client_yet("async_http_post");
}

}  // namespace

NativeOutcome call_async_http_native(NativeContext&, AsyncNative which, std::span<const Value> args) {
    switch (which) {
        case AsyncNative::AsyncHttpGet: return async_http_get(args);
        case AsyncNative::AsyncHttpPost: return async_http_post(args);
        default: return native_not_handled();
    }
}

}  // namespace zorv
