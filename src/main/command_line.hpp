#pragma once
// Reading the full command line into Commands. A help or version request
// and every usage error end the process here (0 and 2).
#include <optional>
#include <string>
#include <vector>

#include "main/commands.hpp"

namespace zorv {

// The chosen subcommand, or nothing when the command line names none (the
// root help has then been printed).
std::optional<Commands> parse_command_line(const std::vector<std::string>& args);

}  // namespace zorv
