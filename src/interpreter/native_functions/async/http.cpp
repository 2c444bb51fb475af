// async_http_get and async_http_post: the arguments and the destination
// check on the caller's thread, then one detached task whose request runs
// blocking on the shared runtime's pool, so no event loop waits on the
// network. The promise resolves to {status, body, headers}.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/value_ops.hpp"
#include "net/network_policy.hpp"

namespace zorv {

namespace {

// What the task sends, made on the pool and turned into a value at the end.
using AsyncHttpOutcome = Result<HttpTextResponse, std::string>;

Value response_value(HttpTextResponse response) {
    DictMap out;
    dict_insert(out, "status", Value::from_int(response.status));
    dict_insert(out, "body", value_string_from_owned(std::move(response.body)));
    dict_insert(out, "headers", visible_headers_dict(response.headers));
    return Value::new_dict(std::move(out));
}

// The whole exchange, blocking: client, send, capped read.
AsyncHttpOutcome run_request(std::string_view op, HttpRequest request) {
    auto client = build_async_http_client(request.url);
    if (!client) return fail(std::move(client).error());
    auto sent = send_http_request(*client, std::move(request));
    if (!sent) return fail(std::string(op) + " failed: " + std::move(sent).error());
    return read_async_response_limited(std::move(sent).value(), op);
}

// The task: the request is one job of the blocking pool; its answer is
// posted back to the runtime, where the promise is settled as every other
// task settles its own.
Value start_request(std::string op, HttpRequest request) {
    return start_and_return([op = std::move(op), request = std::move(request)](PromiseSender sender) mutable {
        auto reply = std::make_shared<PromiseSender>(std::move(sender));
        auto shared_request = std::make_shared<HttpRequest>(std::move(request));
        const RuntimeHandle& runtime = shared_runtime();
        spawn_blocking_with_reply<AsyncHttpOutcome>(
            runtime, [op, shared_request] { return run_request(op, std::move(*shared_request)); },
            fail(op + " failed: background task failed"), [runtime, reply](AsyncHttpOutcome outcome) {
                auto settled = std::make_shared<AsyncHttpOutcome>(std::move(outcome));
                spawn_on_runtime(runtime, [reply, settled] {
                    if (!*settled) {
                        reply->send(PromiseOutcome::rejected(std::move(*settled).error()));
                    } else {
                        reply->send(PromiseOutcome::resolved(response_value(std::move(*settled).value())));
                    }
                });
            });
    });
}

// The script's headers: string values only, others skipped without notice.
HttpHeaderList string_headers(const Value& headers) {
    HttpHeaderList out;
    for (auto& [name, value] : dict_entries(headers).value_or(std::vector<std::pair<std::string, Value>>{})) {
        if (value.is(ValueTag::Str)) out.emplace_back(name, value.text());
    }
    return out;
}

NativeOutcome async_http_get(std::span<const Value> args) {
    if (args.size() != 1) return async_arity_failure("async_http_get() expects 1 argument (url), got ", args.size());
    if (!args[0].is(ValueTag::Str)) return native_failure("async_http_get() requires a string URL argument");
    if (auto checked = check_http_url_destination(args[0].text(), "async_http_get"); !checked) {
        return native_failure(std::move(checked).error());
    }
    HttpRequest request;
    request.url = args[0].text();
    return start_request("async_http_get", std::move(request));
}

NativeOutcome async_http_post(std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 3) {
        return async_arity_failure("async_http_post() expects 2-3 arguments (url, body, headers?), got ", args.size());
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("async_http_post() requires a string URL argument");
    if (!args[1].is(ValueTag::Str)) return native_failure("async_http_post() requires a string body argument");
    // The destination's refusal comes before a wrong headers argument.
    if (auto checked = check_http_url_destination(args[0].text(), "async_http_post"); !checked) {
        return native_failure(std::move(checked).error());
    }
    if (args.size() == 3 && !is_plain_dict(args[2])) {
        return native_failure("async_http_post() headers must be a dictionary");
    }
    HttpRequest request;
    request.method = "POST";
    request.url = args[0].text();
    const std::string& body = args[1].text();
    request.body.emplace(body.begin(), body.end());
    if (args.size() == 3) {
        // A bad name or value fails the request as a send would, never the call.
        if (auto applied = apply_request_headers(request, string_headers(args[2]), "async_http_post"); !applied) {
            std::string message = std::move(applied).error();
            return start_and_return(
                [message](PromiseSender sender) { sender.send(PromiseOutcome::rejected(message)); });
        }
    }
    return start_request("async_http_post", std::move(request));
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
