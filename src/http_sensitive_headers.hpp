#pragma once
// The header names whose values identify or authorise a caller: they are
// redacted wherever requests are recorded or reported, and never follow a
// redirect to another origin.
#include <string_view>

namespace zorv {

// Whether a header name is `lower_name` (given in lower case), letters
// compared without regard to ASCII case.
bool http_header_name_equals(std::string_view name, std::string_view lower_name);

// One of the nine names, compared with ASCII letters lower-cased.
bool is_sensitive_http_header(std::string_view name);

}  // namespace zorv
