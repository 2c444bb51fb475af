#pragma once
// Reading the full command line into Commands. A help or version request
// and every usage error end the process here (0 and 2).
#include <optional>
#include <string>
#include <vector>

#include "main/commands.hpp"

namespace zorv {

// The chosen subcommand, or nothing when the command line names none of
// the 31 (no words at all, or an external first word for the runner).
// `args` holds the program path first.
std::optional<Commands> parse_command_line(const std::vector<std::string>& args);

// The full help of the root command, named after the program path in
// `args`.
std::string root_help_text(const std::vector<std::string>& args);

}  // namespace zorv
