#pragma once
// The wording of JSON reader faults, shared by every reader that parses
// text through nlohmann's parser: the fault without the echo of the bytes
// it last read (they may be a secret or the whole input), and where in the
// text it happened.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorv {

// Byte that stands in for NUL while reading: the reader would take a NUL
// for the end of the text, and refuses this control character anywhere.
inline constexpr char kNulStandIn = '\x01';

// "at line L column C" for a byte position, the column counting the bytes
// of its line up to and including that position.
std::string line_and_column(std::string_view text, size_t position);

// The reader's exception text without its prefix, position and echo, an
// early end of input said plainly.
std::string reader_fault(const std::string& what);

// "{fault} at line L column C" for a reader failure at `position` of the
// original `text` (before NUL stand-ins), a NUL named as itself.
std::string json_reader_fault_at(std::string_view text, const std::string& what, size_t position);

}  // namespace zorv
