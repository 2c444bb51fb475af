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

// The upload-route sequence runs on the listen thread in two halves around
// the storing of the body, which runs off it. First the authorize function
// on the preflight dictionary (`request_dict`: no body keys, body_mode
// "preflight"): the answer to send instead, if any.
std::optional<HttpServerResponse> upload_refusal(const HttpUploadRoute& route, const Value& request_dict,
                                                 const HttpRouteRuntime& runtime);
// Then, with the body stored or failed: call the handler, remove the file,
// answer.
void finish_upload_route(HttpServerRequestPtr request, const HttpUploadRoute& route, Value request_dict,
                         Result<StoredUpload, BodyFailure> stored, const HttpRouteRuntime& runtime);

}  // namespace zorv
