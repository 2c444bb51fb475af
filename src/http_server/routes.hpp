#pragma once
// The routes a script server holds and how a request picks one: an exact
// pass, then the patterns with their named segments, in registration order.
// HttpRoute and HttpUploadRoute live beside the server value.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

// Segment name to the request path's segment, verbatim.
using HttpRouteParams = std::map<std::string, std::string>;

template <typename R>
struct HttpRouteHit {
    const R* route = nullptr;
    HttpRouteParams params;
};

std::optional<HttpRouteParams> match_route_path(std::string_view pattern, std::string_view path);
std::optional<HttpRouteHit<HttpRoute>> lookup_route(const std::vector<HttpRoute>& routes, std::string_view method,
                                                    std::string_view path);
std::optional<HttpRouteHit<HttpUploadRoute>> lookup_upload_route(const std::vector<HttpUploadRoute>& routes,
                                                                 std::string_view method, std::string_view path);

// The largest upload body a route may allow: 64 MiB.
inline constexpr int64_t kMaxUploadRouteBodyBytes = 64 * 1024 * 1024;

// A copy of the server with one more route.
Value http_server_with_route(const HttpServerObject& server, HttpRoute route);
Value http_server_with_upload_route(const HttpServerObject& server, HttpUploadRoute route);

}  // namespace zorv
