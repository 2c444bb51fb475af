#pragma once
// Argument and digest helpers shared by the natives of the io family.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/confined_path.hpp"  // os_error_text
#include "interpreter/value.hpp"

namespace zorv {

// An Int or Float at or above zero as an unsigned count; a Float is cut
// toward zero and saturates at the largest count. Nothing for anything else.
std::optional<uint64_t> non_negative_count_arg(const Value& value);

// A copy of the bytes of a Str (its UTF-8) or a Bytes value; nothing when
// the value is no content, so the caller can fail with its own message.
std::optional<std::vector<uint8_t>> content_bytes_arg(const Value& value);

// Writes every byte, retrying interrupted writes; a write that takes
// nothing fails with "failed to write whole buffer". The failure is the
// error text.
std::optional<std::string> write_all_bytes(int fd, const uint8_t* data, size_t size);

}  // namespace zorv
