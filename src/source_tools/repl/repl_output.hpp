#pragma once
// Where REPL output goes: standard output, or standard error after what
// standard output holds so far.
#include <string_view>

namespace zorv {

// Writes the bytes to standard output, or to standard error.
void repl_write(std::string_view text);
void repl_write_error(std::string_view text);

}  // namespace zorv
