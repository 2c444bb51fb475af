#pragma once
// Streaming a response body into a file that appears under its name only
// once the whole body arrived, was counted, hashed and flushed.
#include <cstdint>
#include <string>

#include "http_client/http_request_utils.hpp"
#include "interpreter/native_functions/http/options.hpp"
#include "support/result.hpp"

namespace zorv {

struct HttpDownloadJob {
    std::string url;
    std::string output_path;
    HttpHeaderList headers;
    uint64_t max_bytes = 8388608;
    bool overwrite = false;
    HttpRequestOptions options;
};

// What a finished download reports; built into the script's Dict by the arm.
struct HttpDownloadReceipt {
    uint16_t status = 0;
    uint64_t bytes = 0;
    std::string sha256;
};

// Judges the destination on the calling thread, then runs the transfer on
// a worker thread of its own. No temporary file outlives a failure.
Result<HttpDownloadReceipt, std::string> http_download_file_worker(HttpDownloadJob job);

}  // namespace zorv
