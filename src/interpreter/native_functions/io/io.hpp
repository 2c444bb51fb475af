#pragma once
// The io family: the printing builtins, the writer of script output and the
// byte-range file natives.
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

namespace zorv {

// Claims `print`, `eprint`, the byte-range natives and the private-file
// and private-spool natives; declines every other name.
NativeOutcome call_io_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// The byte-range natives on plain paths (`io_read_at`, `io_write_bytes`,
// `io_file_metadata`, ...); declines every other name.
NativeOutcome call_io_byte_range_native(std::string_view name, std::span<const Value> args);

// Writes the text and "\n" to standard output as one line that concurrent
// writers cannot split, through the process's stdio buffer. Fails, without
// writing, once standard output is found closed (a reader that went away).
Status<std::string> write_standard_output_line(std::string_view text);

// Whether a write found standard output closed. The run path uses it to end
// quietly instead of reporting the failure of a script whose reader left.
bool standard_output_closed();

}  // namespace zorv
