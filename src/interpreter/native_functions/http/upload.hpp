#pragma once
// Sending a file as the raw request body, streamed from its descriptor.
#include <cstdint>
#include <string>

#include "http_client/http_request_utils.hpp"
#include "interpreter/native_functions/http/options.hpp"
#include "support/result.hpp"

namespace zorv {

struct HttpUploadJob {
    std::string url;
    std::string input_path;
    std::string method;  // "POST" or "PUT", checked by the worker
    HttpHeaderList headers;
    uint64_t max_response_bytes = kMaxNetworkBodyBytes;
    HttpRequestOptions options;
};

struct HttpUploadReceipt {
    uint16_t status = 0;
    uint64_t uploaded_bytes = 0;
    std::string body;  // already decoded, invalid UTF-8 replaced
};

// Checks the limit, destination and method on the calling thread, then
// sends on a worker thread. Any response status is a receipt.
Result<HttpUploadReceipt, std::string> http_upload_file_worker(HttpUploadJob job);

}  // namespace zorv
