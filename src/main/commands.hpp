#pragma once
// The parsed command line: one record per subcommand, read by the command
// runner. Variants join in the order of the command tree as they are built.
#include <string>
#include <variant>

namespace zorv {

namespace cmd {

// Validate a source file without running it.
struct Check {
    std::string file;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
};

}  // namespace cmd

using Commands = std::variant<cmd::Check>;

}  // namespace zorv
