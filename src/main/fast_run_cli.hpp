#pragma once
// The small command line that `zorv run ...` is parsed with, so that a run
// never builds the full command tree.
#include <string>
#include <vector>

#include "main/run_options.hpp"
#include "support/result.hpp"

namespace zorv {

// What the parser prints instead of a record: help, version or a usage
// error, and the status the process ends with (0 or 2).
struct CommandLineExit {
    int status = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// Prints the exit's texts and ends the process with its status.
[[noreturn]] void take_command_line_exit(const CommandLineExit& exit);

// `args` is the program path followed by every word after `run`.
Result<RunCommandArgs, CommandLineExit> parse_fast_run_arguments(const std::vector<std::string>& args);

// The same, printing the exit's texts and ending the process on failure.
RunCommandArgs read_fast_run_command_line(const std::vector<std::string>& args);

}  // namespace zorv
