// Start-up checks, the listening socket and the accept-and-dispatch loop
// of the serve command.
#include "http_server/serve_http/serve_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "files/confined_path.hpp"
#include "http_server/library.hpp"
#include "files/plain_io.hpp"
#include "http_server/serve_http/access_log.hpp"
#include "http_server/serve_http/serve_listener.hpp"
#include "http_server/serve_http/static_request.hpp"

namespace zorv {

namespace {

// Runs the serve command from option checks to an endless receive loop. run_serve_command checks
// the limits, resolves and opens the directory, binds the socket and hands it to the server
// library, and the first step that fails ends it with a message. serve_forever then receives
// requests on the calling thread and passes admitted ones to workers that share one ServeState.
// Its active counter bounds the load: admit raises it before a worker is started, and dispatch
// lowers it again if none could be.
std::optional<std::string> limit_error(const ServeOptions& options) {
    if (options.max_request_line_bytes == 0) return "serve max request line bytes must be greater than 0";
    if (options.max_header_bytes == 0) return "serve max header bytes must be greater than 0";
    if (options.max_header_count == 0) return "serve max header count must be greater than 0";
    if (options.max_request_body_bytes == 0) return "serve max request body bytes must be greater than 0";
    if (options.max_connections == 0) return "serve max connections must be greater than 0";
    if (options.read_timeout.count() == 0) return "serve read timeout must be greater than 0ms";
    if (options.write_timeout.count() == 0) return "serve write timeout must be greater than 0ms";
    return std::nullopt;
}

Result<std::string, std::string> canonical_directory(const std::string& dir) {
    char buffer[PATH_MAX];
    // The NUL test comes first because c_str() would end at the NUL and realpath would resolve a
    // shorter, different path.
    if (dir.find('\0') != std::string::npos || !::realpath(dir.c_str(), buffer)) {
        // errno only means something when realpath has run, so the NUL case supplies its own code.
        int error = dir.find('\0') != std::string::npos ? kPathHasNul : errno;
        return fail("Failed to resolve serve directory '" + display_path(dir) + "': " + io_error_text(error));
    }
    std::string canonical(buffer);
    struct stat status {};
    // realpath also succeeds for plain files, hence the separate directory check.
    if (::stat(canonical.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return fail("Serve target is not a directory: " + display_path(canonical));
    }
    return canonical;
}

Result<std::string, int> read_whole(const std::string& path) {
    auto fd = open_plain(path, O_RDONLY);
    if (!fd) return fail(fd.error());
    return read_descriptor(fd.value());
}

Result<HttpServerTls, std::string> load_tls(const ServeOptions& options) {
    // Both options must be set before they are dereferenced: run_serve_command refuses one without
    // the other, and start_server comes here only when a certificate is given.
    auto certificate = read_whole(*options.tls_cert);
    if (!certificate) return fail("Failed to read TLS certificate file: " + io_error_text(certificate.error()));
    auto key = read_whole(*options.tls_key);
    if (!key) return fail("Failed to read TLS private key file: " + io_error_text(key.error()));
    return HttpServerTls{std::move(certificate.value()), std::move(key.value())};
}

Result<std::shared_ptr<HttpServerHandle>, std::string> start_server(FileDescriptor socket, const std::string& address,
                                                                    const ServeOptions& options) {
    HttpServerSettings settings;
    settings.read_timeout = options.read_timeout;
    settings.write_timeout = options.write_timeout;
    bool secure = options.tls_cert.has_value();
    if (secure) {
        auto tls = load_tls(options);
        if (!tls) return fail(std::move(tls.error()));  // the socket closes with its handle
        settings.tls = std::move(tls.value());
    }
    // release() ends this handle's ownership, so the socket must not be used here afterwards. The
    // TLS files are read before this point, while an early return still closes the socket.
    auto server = http_server_from_socket(socket.release(), settings);
    if (!server) {
        return fail(std::string(secure ? "Failed to start HTTPS server on " : "Failed to start server on ") + address +
                    ": " + server.error());
    }
    return std::move(server.value());
}

// Counts the request in unless the server is full.
bool admit(std::atomic<uint64_t>& active, uint64_t limit) {
    // A failed exchange stores the counter's real value in current, so the limit is tested again
    // before each retry. With a limit of 128 and a count of 127 the exchange writes 128, and
    // further calls return false until the count drops.
    uint64_t current = active.load();
    while (current < limit) {
        if (active.compare_exchange_weak(current, current + 1)) return true;
    }
    return false;
}

void refuse_busy(HttpServerRequestPtr request, const ServeOptions& options) {
    // This has to be read before the request is moved into finish_response.
    bool secure = http_request_is_tls(*request);
    finish_response(std::move(request), text_response(503, "Service Unavailable", options.hardened, secure));
}

void dispatch(HttpServerRequestPtr request, const std::shared_ptr<ServeState>& state) {
    // The closure captures two shared pointers: copying it does not copy the request, and the
    // state stays alive for as long as the worker's closure does.
    auto job = std::make_shared<HttpServerRequestPtr>(std::move(request));
    if (!http_server_start_worker([job, state] { handle_static_request(std::move(*job), state); })) {
        // No thread to run it: the dropped request is answered 500.
        state->active.fetch_sub(1);
    }
}

std::string serve_forever(HttpServerHandle& server, const std::shared_ptr<ServeState>& state) {
    // The read timeout doubles as the longest wait for one receive; a receive that brings neither
    // an error nor a request just starts the next round.
    auto wait = state->options.read_timeout;
    while (true) {
        HttpServerReceive received = http_server_receive(server, wait);
        if (received.error) return "HTTP server receive error: " + *received.error;
        if (!received.request) continue;
        // A refused request was never counted, so nothing is given back on this branch.
        if (!admit(state->active, state->options.max_connections)) {
            refuse_busy(std::move(received.request), state->options);
            continue;
        }
        dispatch(std::move(received.request), state);
    }
}

}  // namespace

std::string run_serve_command(const std::string& dir, const std::string& host, uint16_t port,
                              const ServeOptions& options) {
    if (auto error = limit_error(options)) return *error;
    auto canonical = canonical_directory(dir);
    if (!canonical) return canonical.error();
    // With both or neither guaranteed here, later code can tell HTTPS from HTTP by the certificate
    // alone.
    if (options.tls_cert.has_value() != options.tls_key.has_value()) {
        return "HTTPS requires both --tls-cert and --tls-key to be provided together";
    }
    // The root is opened before binding, so a directory that cannot be opened never leads to an
    // open port.
    auto root = open_serve_root(canonical.value());
    if (!root) {
        return "Failed to resolve serve directory '" + display_path(dir) + "': " + io_error_text(root.error());
    }
    std::string address = host + ":" + std::to_string(port);
    auto socket = bind_serve_listener(address);
    if (!socket) return "Failed to bind " + address + ": " + socket.error();
    auto server = start_server(std::move(socket.value()), address, options);
    if (!server) return server.error();
    auto state = std::make_shared<ServeState>();
    state->root = std::move(root.value());
    state->options = options;
    // Printed only once the socket is listening and the server has started, so the line can be
    // taken as a sign of readiness.
    write_stdout_now("Serving " + display_path(state->root.path) + " on " + (options.tls_cert ? "https" : "http") +
                     "://" + address + "\nPress Ctrl+C to stop\n");
    return serve_forever(**server, state);
}

std::chrono::milliseconds serve_duration_from_ms(uint64_t milliseconds) {
    // About 24 days: longer deadlines gain nothing and would overflow the
    // clocks of the socket layer when added to now.
    constexpr uint64_t kLongest = 2'147'483'647ULL;
    // Clamping comes before the cast, so the signed value cannot turn negative: 5000 stays 5000,
    // and 3000000000 becomes 2147483647. Zero passes through and is refused by limit_error when
    // used as a timeout.
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(milliseconds, kLongest)));
}

}  // namespace zorv
