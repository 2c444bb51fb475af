// The transfer itself runs in the HTTP library, opened on first use.
#include "http_client/transfer.hpp"
#include "lazy_libraries/http_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

Result<std::unique_ptr<HttpTransfer>, std::string> start_http_transfer(const HttpHop& hop) {
    auto library = lazy_library<HttpLibrary>("http", zorv_lazy_http);
    if (!library) return fail(std::move(library).error());
    return (*library)->start_transfer(hop);
}

}  // namespace zorv
