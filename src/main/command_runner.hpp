#pragma once
// The command runner: obtains the parsed command and runs its arm.
#include <optional>
#include <string>
#include <vector>

#include "main/commands.hpp"

namespace zorv {

// `preparsed` comes from the fast path of main; without it the full
// command line in `args` (program path first) is parsed here.
void run_command(std::optional<Commands> preparsed, const std::vector<std::string>& args);

}  // namespace zorv
