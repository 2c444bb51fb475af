#pragma once
// Request bodies of script servers: ordinary routes get the whole body in
// memory under a fixed limit; upload routes stream it into a private spool
// file that exists only while their handler runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_server/route_runtime.hpp"
#include "http_server/routes.hpp"
#include "http_server/library.hpp"
#include "http_server/upload_spool.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kMaxRequestBodyBytes = 8 * 1024 * 1024;

// 413 / 408 / 400 / 500 / 507 with their reason phrase.
HttpServerResponse body_failure_response(BodyFailure failure);

// At most 8 MiB; judged from the declared length first.
Result<std::vector<uint8_t>, BodyFailure> read_request_body_limited(const HttpServerBodyReader& reader,
                                                                   std::optional<uint64_t> declared_length);

// The whole upload-route sequence on the listen thread: authorize on the
// preflight dictionary, store, call the handler, remove the file, answer.
// `request_dict` is the dictionary without body keys, body_mode "preflight".
void run_upload_route(HttpServerRequestPtr request, const HttpUploadRoute& route, Value request_dict,
                      const HttpRouteRuntime& runtime);

}  // namespace zorv
