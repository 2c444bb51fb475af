#pragma once
// Builtins registered under a dotted name, such as "Promise.all". Such a
// name is no identifier, so a script writes it as a method call on the
// head (`Promise.all(ps)`); that call reaches the builtin while the head
// names nothing, and the script's own binding of the head wins otherwise.
#include <optional>
#include <string_view>
#include <vector>

namespace zorv {

// The registered name "head.member" when it is a builtin, else nothing.
// The result views static text.
std::optional<std::string_view> dotted_builtin_name(std::string_view head, std::string_view member);

// The members of the dotted builtins under `head`, in registry order.
std::vector<std::string_view> dotted_builtin_members(std::string_view head);

}  // namespace zorv
