#pragma once
// Decoding a byte range of an open file: the transfer encoding undone under
// strict MIME rules, optionally a charset decoded into UTF-8, and a record of
// sizes, digests, prefixes and content flags, all in bounded memory.
#include <cstdint>
#include <optional>
#include <string>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct RangeDecodeRequest {
    uint64_t offset = 0;
    uint64_t count = 0;
    std::string encoding;
    uint64_t max_output_bytes = 0;
    uint64_t prefix_bytes = 0;
    std::optional<std::string> charset;  // the text variant's label
};

// The result record, or the reason the range could not be decoded. Closes
// `fd` whatever happens.
Result<Value, std::string> decode_file_range(int fd, const RangeDecodeRequest& request);

}  // namespace zorv
