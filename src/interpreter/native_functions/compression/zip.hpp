#pragma once
// zip_single_file_read of the compression family: it runs in the archives
// library, so only that library calls it.
#include <span>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome zip_single_file_read(std::span<const Value> args);

}  // namespace zorv
