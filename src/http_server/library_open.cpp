// The server library's entry points as its callers see them: the network
// half runs in the http_server library, opened by the first bind. A handle
// exists only once it is open, so the calls on a handle find it loaded.
#include <unistd.h>

#include "http_server/library.hpp"
#include "lazy_libraries/http_server_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

Result<const HttpServerLibrary*, std::string> server_library() {
    return lazy_library<HttpServerLibrary>("http_server", zorv_lazy_http_server);
}

const HttpServerLibrary& opened_server_library() { return **server_library(); }

}  // namespace

Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_bind(std::string_view address,
                                                                        const HttpServerSettings& settings) {
    auto library = server_library();
    if (!library) return fail(std::move(library).error());
    return (*library)->bind(address, settings);
}

Result<std::shared_ptr<HttpServerHandle>, std::string> http_server_from_socket(int listening_fd,
                                                                               const HttpServerSettings& settings) {
    auto library = server_library();
    if (!library) {
        ::close(listening_fd);
        return fail(std::move(library).error());
    }
    return (*library)->from_socket(listening_fd, settings);
}

uint16_t http_server_port(const HttpServerHandle& server) { return opened_server_library().port(server); }

HttpServerReceive http_server_receive(HttpServerHandle& server, std::chrono::milliseconds wait) {
    return opened_server_library().receive(server, wait);
}

void http_server_close(HttpServerHandle& server) { opened_server_library().close(server); }

}  // namespace zorv
