#pragma once
// Sending a byte range of a regular file over a stream, TCP or TLS alike:
// the checks, the one reused 64 KiB buffer and every message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// Writes a leading part of the chunk: the bytes taken (0 is no progress)
// or the system's error text. Writes interrupted by a signal are the
// writer's to repeat.
using FileRangeWriter = std::function<Result<size_t, std::string>(const uint8_t* data, size_t size)>;

// `count` bytes of `path` from `offset`, all of them or a message naming
// `op`; a symbolic link or anything but a regular file is refused.
Result<uint64_t, std::string> send_file_range(std::string_view op, std::string_view path, int64_t offset,
                                              int64_t count, const FileRangeWriter& write);

}  // namespace zorv
