#pragma once
// The one byte range a Range header may ask of a served file.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    bool operator==(const ByteRange&) const = default;
};

// The range of a "bytes=" value within a file of `size` bytes; none when it
// cannot be satisfied (several ranges, other units and bad numbers too).
std::optional<ByteRange> parse_byte_range(std::string_view value, uint64_t size);

}  // namespace zorv
