#pragma once
// The parsed command line: one record per subcommand, read by the command
// runner. Variants join in the order of the command tree as they are built.
#include <string>
#include <variant>

#include "main/run_options.hpp"

namespace zorv {

namespace cmd {

// Run a script file.
struct Run {
    RunCommandArgs args;
};

// Validate a source file without running it.
struct Check {
    std::string file;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
};

}  // namespace cmd

using Commands = std::variant<cmd::Run, cmd::Check>;

}  // namespace zorv
