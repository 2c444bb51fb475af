#pragma once
// The header names whose values identify or authorise a caller: they are
// redacted wherever requests are recorded or reported, and never follow a
// redirect to another origin.
#include <string_view>

namespace zorv {

// One of the nine names, compared with ASCII letters lower-cased.
bool is_sensitive_http_header(std::string_view name);

}  // namespace zorv
