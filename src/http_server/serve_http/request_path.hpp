#pragma once
// From a raw request target to the relative path a request names.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The status a target is refused with: 400 or 414.
using RequestPathRefusal = uint16_t;

// The percent-decoded path of the target, query dropped and leading "/"
// removed (so "/" gives ""). Refuses long targets (414), fragments, bad
// escapes, invalid UTF-8 and NUL (400).
Result<std::string, RequestPathRefusal> decode_request_path(std::string_view target);

// Whether any component is hidden (a leading ".") or the last one looks
// like an editor's or a tool's backup; ASCII case is ignored.
bool is_hidden_or_backup_path(std::string_view path);

}  // namespace zorv
