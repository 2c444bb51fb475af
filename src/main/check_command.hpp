#pragma once
// `zorv check`: prove that a file lexes and parses, and report its size.
#include "main/commands.hpp"

namespace zorv {

void run_check_command(const cmd::Check& args);

}  // namespace zorv
