#pragma once
// Reading a secret from the controlling terminal with echo switched off.
// The terminal's settings come back on every way out: a return, a failure,
// and the signals that end the process from the keyboard (SIGINT, SIGQUIT)
// or from outside (SIGTERM, SIGHUP).
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

bool stdin_is_terminal();

// Writes `prompt` to /dev/tty and reads one line there unechoed; the line
// end is not part of the answer. The system's error text on failure.
Result<std::string, std::string> read_hidden_line(std::string_view prompt);

}  // namespace zorv
