// Placeholder: every options dictionary reads as the defaults for now.
#include "interpreter/native_functions/http_options.hpp"

namespace zorv {

Result<HttpRequestOptions, std::string> parse_http_request_options(const std::vector<std::pair<std::string, Value>>&,
                                                                   std::string_view) {
    return HttpRequestOptions{};
}

}  // namespace zorv
