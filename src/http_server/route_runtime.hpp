#pragma once
// What the request code shared by both runtimes needs of the runtime that
// listens: a way to call a script callable, the fixed answers, and the
// conversion of a handler's HttpResponse.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http_server/library.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Calls a callable with one argument in the listening runtime. A raised
// error or an Error value comes back as the error text.
using HttpRouteCall = std::function<Result<Value, std::string>(const Value& callable, Value argument)>;

struct HttpRouteRuntime {
    HttpRouteCall call;
    bool interpreter = false;  // the few differences between the runtimes branch on this
};

// The loop's plain-text answers: the reason phrase as body, Content-Type
// "text/plain; charset=UTF-8", the status set.
HttpServerResponse http_fixed_response(uint16_t status, std::string_view text);

// A handler that raised: the client gets 500 "Internal Server Error" and
// the error text, which may name paths or database details, goes only to
// the operator as one line on standard error naming the route.
HttpServerResponse route_handler_failed(std::string_view route, std::string_view error);

// An HttpResponse value as sent: its status, body and headers (invalid
// header names or values skipped by the library).
HttpServerResponse http_response_value_to_server(const Value& response);

}  // namespace zorv
