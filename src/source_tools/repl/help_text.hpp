#pragma once
// The texts of :help and .help <function>.
#include <string>
#include <string_view>

namespace zorv {

// The command overview: plain when NO_COLOR is set, else coloured.
std::string repl_help_text();
// The one-line description of a builtin, or the no-help line.
std::string_view repl_builtin_help(std::string_view function);

}  // namespace zorv
