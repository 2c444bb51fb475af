#pragma once
// Runs a staged executable with --version under one 10-second deadline.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// Succeeds when the program exits 0 having printed "zorv {version}".
Status<std::string> probe_staged_version(const std::string& staged_path, std::string_view version);

}  // namespace zorv
