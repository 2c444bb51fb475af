#pragma once
// The io family: the printing builtins and the writer of script output.
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "result.hpp"

namespace zorv {

// Claims `print` and `eprint`; declines every other name.
NativeOutcome call_io_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// Writes the text and "\n" to standard output as one line that concurrent
// writers cannot split, through the process's stdio buffer. Fails, without
// writing, once standard output is found closed (a reader that went away).
Status<std::string> write_standard_output_line(std::string_view text);

// Whether a write found standard output closed. The run path uses it to end
// quietly instead of reporting the failure of a script whose reader left.
bool standard_output_closed();

}  // namespace zorv
