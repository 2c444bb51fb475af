#pragma once
// The bound on lists of errors: the lexer and the parser keep the first
// kMaxListedErrors of a source and only count the rest, so hostile input
// costs neither memory nor a flood of reports, and every printed list ends
// with one line that counts what was left out.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv {

inline constexpr size_t kMaxListedErrors = 100;

// "... and {count} more error(s) not shown", without a line end.
std::string unlisted_errors_text(uint64_t count);

}  // namespace zorv
