#pragma once
// Answers a request with an HttpStreamingResponse: the body is pulled from
// the stream's source on a writer thread while the calling thread runs the
// stream's events through the script's callback. Never fails to the caller.
#include "http_server/route_runtime.hpp"
#include "http_server/library.hpp"
#include "interpreter/value.hpp"

namespace zorv {

void write_streaming_route_response(HttpServerRequestPtr request, const Value& streaming_response,
                                    const HttpRouteRuntime& runtime);

}  // namespace zorv
