#pragma once
// The tree-walking interpreter's side of script servers: its listen (the
// shared loop with the interpreter's calls) and the thread that runs one
// ordinary route's handler in a fresh interpreter.
#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "http_server/listen.hpp"

namespace zorv {

Result<Value, std::string> http_server_listen_interp(Interpreter& in, const std::string& host, uint16_t port,
                                                     const std::vector<HttpRoute>& routes,
                                                     const std::vector<HttpUploadRoute>& upload_routes);

// Null is answered 200 "OK"; anything but a response, 500 with the fixed
// "Internal Server Error".
void run_interpreter_route_worker(const CapabilityFlags& capabilities, const SharedEnvironmentHandle& globals,
                                  HttpRouteJob& job);

}  // namespace zorv
