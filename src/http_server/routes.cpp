// Route matching of script servers and the copies `route` and
// `route_upload` make of a server value.
#include "http_server/routes.hpp"

#include <utility>

namespace zorv {

namespace {

// Pieces between '/', empty ones kept: "/a/" gives "", "a", "".
std::vector<std::string_view> split_at_slashes(std::string_view text) {
    // The pieces are views into the text, so the text must outlive them. A text without a slash
    // gives one piece, even when it is empty.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Both lists share one lookup: the exact pass, then the patterns.
template <typename R>
std::optional<HttpRouteHit<R>> lookup_in(const std::vector<R>& routes, std::string_view method,
                                         std::string_view path) {
    // Going through the literal paths first lets "/u/me" win over "/u/:id" even when the pattern
    // was registered earlier. The hit points into the routes vector, so that vector must stay
    // unchanged while the hit is in use.
    for (const R& route : routes) {
        if (route.method == method && route.path == path) return HttpRouteHit<R>{&route, {}};
    }
    for (const R& route : routes) {
        // A path without ':' can match only literally, which the first pass has already tried.
        if (route.method != method || route.path.find(':') == std::string::npos) continue;
        if (std::optional<HttpRouteParams> params = match_route_path(route.path, path)) {
            return HttpRouteHit<R>{&route, std::move(*params)};
        }
    }
    return std::nullopt;
}

// The new routes go onto a fresh object, so a script value that still holds the old server keeps
// its old route lists.
Ref<HttpServerObject> copy_of(const HttpServerObject& server) {
    auto copy = Ref<HttpServerObject>::make();
    copy->host = server.host;
    copy->port = server.port;
    copy->routes = server.routes;
    copy->upload_routes = server.upload_routes;
    return copy;
}

}  // namespace

// Compares segment by segment: "/u/:id" against "/u/7" gives id = "7". "/u/7/" does not match,
// because its trailing slash makes a fourth piece. An empty segment does match a name, so "/u/"
// gives id = "".
std::optional<HttpRouteParams> match_route_path(std::string_view pattern, std::string_view path) {
    std::vector<std::string_view> wanted = split_at_slashes(pattern);
    std::vector<std::string_view> given = split_at_slashes(path);
    if (wanted.size() != given.size()) return std::nullopt;
    HttpRouteParams params;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Only a leading ':' marks a name; a segment such as "a:b" is compared literally.
        if (!wanted[i].empty() && wanted[i].front() == ':') {
            // If a pattern repeats a name, the last segment wins.
            params.insert_or_assign(std::string(wanted[i].substr(1)), std::string(given[i]));
        } else if (wanted[i] != given[i]) {
            return std::nullopt;
        }
    }
    return params;
}

std::optional<HttpRouteHit<HttpRoute>> lookup_route(const std::vector<HttpRoute>& routes, std::string_view method,
                                                    std::string_view path) {
    return lookup_in(routes, method, path);
}

std::optional<HttpRouteHit<HttpUploadRoute>> lookup_upload_route(const std::vector<HttpUploadRoute>& routes,
                                                                 std::string_view method, std::string_view path) {
    return lookup_in(routes, method, path);
}

Value http_server_with_route(const HttpServerObject& server, HttpRoute route) {
    Ref<HttpServerObject> copy = copy_of(server);
    copy->routes.push_back(std::move(route));
    return host_value(std::move(copy));
}

Value http_server_with_upload_route(const HttpServerObject& server, HttpUploadRoute route) {
    Ref<HttpServerObject> copy = copy_of(server);
    copy->upload_routes.push_back(std::move(route));
    return host_value(std::move(copy));
}

}  // namespace zorv
