#pragma once
// Small text helpers over request header values.
#include <optional>
#include <string_view>

#include "http_server/library.hpp"

namespace zorv {

// The value without leading and trailing blanks (space, tab, CR, LF).
std::string_view trim_header_blanks(std::string_view text);

// The value of the first header named `name`, ignoring ASCII case.
std::optional<std::string_view> find_request_header(const HttpServerHeaderList& headers, std::string_view name);

}  // namespace zorv
