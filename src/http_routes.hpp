#pragma once
// The routes a script server holds and how a request picks one: an exact
// pass, then the patterns with their named segments, in registration order.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

struct HttpRoute {
    std::string method;
    std::string path;  // a pattern when it holds a ':'
    Value handler;
};

struct HttpUploadRoute {
    std::string method;
    std::string path;
    std::string spool_directory;
    int64_t max_body_bytes = 0;  // 1 .. 64 MiB
    Value authorize_function;
    Value handler_function;
};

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

}  // namespace zorv
