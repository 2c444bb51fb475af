#pragma once
// The path of the running binary, as the kernel knows it (links resolved).
#include <string>

#include "support/result.hpp"

namespace zorv {

Result<std::string, std::string> current_executable();

}  // namespace zorv
