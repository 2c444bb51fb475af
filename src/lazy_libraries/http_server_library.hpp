#pragma once
// The server library's network half: Asio, Beast and OpenSSL for TLS
// serving are loaded when a script or the serve command first binds.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http_server/library.hpp"
#include "support/result.hpp"

namespace zorv {

struct HttpServerLibrary {
    Result<std::shared_ptr<HttpServerHandle>, std::string> (*bind)(std::string_view address,
                                                                   const HttpServerSettings& settings);
    Result<std::shared_ptr<HttpServerHandle>, std::string> (*from_socket)(int listening_fd,
                                                                          const HttpServerSettings& settings);
    uint16_t (*port)(const HttpServerHandle& server);
    HttpServerReceive (*receive)(HttpServerHandle& server, std::chrono::milliseconds wait);
    void (*close)(HttpServerHandle& server);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_http_server() __attribute__((weak));
