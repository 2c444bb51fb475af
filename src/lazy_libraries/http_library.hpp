#pragma once
// The HTTP client's table: libcurl is loaded only for a request.
#include "http_client/transfer.hpp"

namespace zorv {

struct HttpLibrary {
    Result<std::unique_ptr<HttpTransfer>, std::string> (*start_transfer)(const HttpHop& hop);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_http() __attribute__((weak));
