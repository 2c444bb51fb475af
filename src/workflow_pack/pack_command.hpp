#pragma once
// The pack command line shared by `zorv pack run` and `zorv <ns> <cmd>`.
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// `args` is the namespace, then the command, its arguments and --json /
// --save in any order. Prints the report; ends the process with status 1
// itself when the report failed; otherwise nothing or the message.
std::optional<std::string> run_pack_command(const std::vector<std::string>& args, const std::string& cwd);

// The process's working directory, or "." when it cannot be read.
std::string pack_working_directory();

}  // namespace zorv
