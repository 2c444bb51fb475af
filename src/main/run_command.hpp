#pragma once
// `zorv run`: prepare the environment, load the script and run it on its
// runner thread. Every failure ends the process with its status.
#include <optional>
#include <string>

#include "errors/errors.hpp"
#include "main/run_options.hpp"

namespace zorv {

class Interpreter;

void run_run_command(const RunCommandArgs& args);

// The message of the runtime error left pending in the interpreter, without
// the "Error: " of its display text; nothing when none is pending.
std::optional<std::string> pending_error_message(const Interpreter& interpreter);

// That error as `run --interpreter` reports it: hints and call stack.
std::optional<ErrorReport> pending_error_report(const Interpreter& interpreter);

// Ends the run with its runtime error (status 4); quietly with 0 when the
// reader of standard output went away.
[[noreturn]] void report_runtime_error(const ErrorReport& error, bool json);

}  // namespace zorv
