#pragma once
// A global's Value now, as compilation samples it to guess what code
// reading it will meet (set by the VM; nothing when the name is unbound).
#include <functional>
#include <optional>
#include <string>

#include "interpreter/value.hpp"

namespace zorv {

using JitGlobalSample = std::function<std::optional<Value>(const std::string& name)>;

}  // namespace zorv
