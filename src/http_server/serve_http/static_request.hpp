#pragma once
// One request of the serve command, from its facts to its answer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "http_server/library.hpp"
#include "http_server/serve_http/serve_options.hpp"
#include "http_server/serve_http/serve_response.hpp"
#include "http_server/serve_http/served_file.hpp"

namespace zorv {

// What the handler reads of a request; views into the library's request.
struct StaticRequest {
    std::string_view method;
    std::string_view target;
    std::string_view version;  // "HTTP/1.1"
    const HttpServerHeaderList& headers;
    std::optional<uint64_t> declared_length;
    bool secure = false;
};

// What the accept loop and every worker share.
struct ServeState {
    ServeRoot root;
    ServeOptions options;
    std::atomic<uint64_t> active{0};
};

// The answer to one request, HEAD semantics applied; touches no socket.
ServeResponse answer_static_request(const StaticRequest& request, const ServeRoot& root, const ServeOptions& options);

// The worker's whole job: answer, log when asked, give the slot back.
void handle_static_request(HttpServerRequestPtr request, const std::shared_ptr<ServeState>& state);

}  // namespace zorv
