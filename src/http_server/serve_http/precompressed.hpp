#pragma once
// Serving a .br or .gz file that sits beside the requested one when the
// client accepts that coding.
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// Whether an Accept-Encoding value accepts `coding`. Elements are matched
// by prefix ("*" matches all); one that mentions "q=0" is passed over.
bool encoding_accepted(std::string_view accept_encoding, std::string_view coding);

// The path to serve for `path`: its .br, else its .gz sibling when accepted
// and a regular file, else `path` itself.
std::string select_precompressed_variant(const std::string& path, std::optional<std::string_view> accept_encoding);

}  // namespace zorv
