#pragma once
// Reading a file range for the digest natives: open for reading, position,
// and hand the bytes on in large blocks.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

// The largest block handed on at once.
inline constexpr size_t kCryptoReadBlock = 65536;

// Opens the path read-only; the failure is the I/O error text.
Result<FileDescriptor, std::string> open_for_digest(std::string_view path);

// What a range read stops with: nothing when all asked bytes arrived, the
// I/O error text, or `short_text` when the file ended first.
using ByteSink = std::function<std::optional<std::string>(std::span<const uint8_t>)>;

// Feeds the bytes from `offset` (when given; a position past the end is
// allowed) to `sink`, up to `count` bytes when given, else to the end of
// the file. A sink's failure ends the read with its text.
std::optional<std::string> read_file_range(int fd, std::optional<uint64_t> offset, std::optional<uint64_t> count,
                                           std::string_view short_text, const ByteSink& sink);

}  // namespace zorv
