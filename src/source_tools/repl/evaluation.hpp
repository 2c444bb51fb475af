#pragma once
// Running one complete input in the session's interpreter: lexical and
// parse errors stop it whole, runtime errors only their statement.
#include <string_view>

#include "errors/errors.hpp"
#include "source_tools/repl/repl_session.hpp"

namespace zorv {

// Never fails and never ends the loop; all output goes to standard output.
void evaluate_repl_input(ReplSession& session, std::string_view text);
// "Error:" and the rendered report, kept red throughout.
void print_repl_error(const ErrorReport& report);

}  // namespace zorv
