// The serve arm: the parsed command line becomes the server's options.
#include <cstdio>
#include <string>

#include "main/diagnostic_output.hpp"
#include "main/tool_commands.hpp"
#include "http_server/serve_http/serve_command.hpp"

namespace zorv {

namespace {

// Copies the parsed serve command into the server's options and starts the server with them. The
// millisecond timeouts pass through serve_duration_from_ms on the way, while the other settings
// are taken over unchanged.
ServeOptions serve_options_of(const cmd::Serve& serve) {
    ServeOptions options;
    options.cache_max_age = serve.cache_max_age;
    options.index = serve.index;
    options.tls_cert = serve.tls_cert;
    options.tls_key = serve.tls_key;
    options.read_timeout = serve_duration_from_ms(serve.read_timeout_ms);
    options.write_timeout = serve_duration_from_ms(serve.write_timeout_ms);
    options.max_request_line_bytes = serve.max_request_line_bytes;
    options.max_header_bytes = serve.max_header_bytes;
    options.max_header_count = serve.max_header_count;
    options.max_request_body_bytes = serve.max_request_body_bytes;
    options.max_connections = serve.max_connections;
    options.hardened = serve.hardened;
    options.access_log = serve.access_log;
    return options;
}

}  // namespace

void run_serve_arm(const cmd::Serve& serve) {
    // The call yields an error text and no success value, so coming back at all is a failure: the
    // text goes to stderr and the process exits with status 4.
    std::string error = run_serve_command(serve.dir, serve.host, serve.port, serve_options_of(serve));
    std::string line = error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    exit_process(4);
}

}  // namespace zorv
