#pragma once
// The names a DNS lookup accepts.
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// 1 to 253 bytes and no white space of any kind (Unicode's included).
bool is_dns_query_text(std::string_view text);

// The ASCII form of a fully qualified name (ending in one dot) for the
// resolver: internationalized labels in their A-label form, plain ASCII
// labels as given. Nothing when a label is empty, too long or not valid.
std::optional<std::string> dns_ascii_name(std::string_view name);

}  // namespace zorv
