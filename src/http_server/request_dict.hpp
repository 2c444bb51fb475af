#pragma once
// The dictionary a script server's route handler receives, built on the
// listen thread by both runtimes from the same request facts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "http_server/routes.hpp"
#include "http_server/library.hpp"
#include "interpreter/value.hpp"

namespace zorv {

// What the loop reads of one request before it picks a route.
struct HttpRequestFacts {
    std::string method;
    std::string raw_target;
    RequestTarget target;
    std::optional<HttpPeerAddress> peer;
    std::optional<uint64_t> declared_length;
    const HttpServerHeaderList* headers = nullptr;  // the request's own list
};

HttpRequestFacts http_request_facts(const HttpServerRequest& request);

// An upload route's dictionary up to and including `headers` (no body
// keys, `declared_body_bytes` set); the caller adds `body_mode`.
DictMap http_request_to_value(const HttpRequestFacts& facts, const HttpRouteParams& params);
// An upload route's preflight dictionary: the map above with body_mode.
Value http_upload_request_dict(const HttpRequestFacts& facts, const HttpRouteParams& params);
// An ordinary route's dictionary, the body in it twice (text and bytes).
Value http_route_request_dict(const HttpRequestFacts& facts, const HttpRouteParams& params,
                              std::vector<uint8_t> body);

}  // namespace zorv
