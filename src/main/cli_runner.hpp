#pragma once
// The thread "zorv-cli-runner" on which every command runs, with a stack
// large enough for deep recursion in the front end and the runtimes.
#include <optional>
#include <string>
#include <vector>

#include "main/commands.hpp"

namespace zorv {

// Runs the command runner on its own thread and waits for it; returns the
// process status (0, 1 when the thread cannot start, 101 when it crashed).
int run_on_cli_runner(std::optional<Commands> preparsed, std::vector<std::string> args);

}  // namespace zorv
