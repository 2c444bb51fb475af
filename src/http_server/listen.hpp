#pragma once
// The listen loop of script servers, one for both runtimes: the runtime
// lends its grants, its way to call a callable (upload routes run on the
// listen thread) and the body of the worker thread that runs an ordinary
// route's handler.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builtins/capabilities.hpp"
#include "http_server/route_runtime.hpp"
#include "http_server/routes.hpp"
#include "http_server/library.hpp"
#include "support/result.hpp"

namespace zorv {

struct Vm;

// One admitted ordinary request, moved into its worker thread.
struct HttpRouteJob {
    HttpServerRequestPtr request;
    Value handler;
    Value request_dict;
    std::string route;  // "METHOD path" as registered, for the operator's log
};

struct HttpListenPlan {
    CapabilityFlags capabilities;
    std::string host;
    uint16_t port = 0;
    const std::vector<HttpRoute>* routes = nullptr;
    const std::vector<HttpUploadRoute>* upload_routes = nullptr;
    HttpRouteRuntime runtime;
    // Runs on the worker thread; the loop gives the in-flight slot back
    // after it returns.
    std::function<void(HttpRouteJob&)> run_route;
};

// Serves until the stop flag is up: the integer 0 after the drain, or the
// failure text ("Capability denied: ...", "Failed to start server: ...",
// "HTTP server receive failed: ...", "HTTP server shutdown grace period
// expired").
Result<Value, std::string> http_server_listen(const HttpListenPlan& plan);

Result<Value, std::string> http_server_listen_vm(Vm& vm, const std::string& host, uint16_t port,
                                                 const std::vector<HttpRoute>& routes,
                                                 const std::vector<HttpUploadRoute>& upload_routes);

}  // namespace zorv
