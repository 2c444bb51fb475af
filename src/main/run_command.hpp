#pragma once
// `zorv run`: prepare the environment, load the script and run it on its
// runner thread. Every failure ends the process with its status.
#include "main/run_options.hpp"

namespace zorv {

void run_run_command(const RunCommandArgs& args);

}  // namespace zorv
