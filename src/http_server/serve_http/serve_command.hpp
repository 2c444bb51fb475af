#pragma once
// The serve command: publish one directory over HTTP or HTTPS until the
// process ends.
#include <cstdint>
#include <string>

#include "http_server/serve_http/serve_options.hpp"

namespace zorv {

// Checks the options, binds, prints where it serves and serves; returns
// only with the message of a failure.
std::string run_serve_command(const std::string& dir, const std::string& host, uint16_t port,
                              const ServeOptions& options);

}  // namespace zorv
