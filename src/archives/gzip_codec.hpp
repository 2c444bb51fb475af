#pragma once
// Gzip members in memory: one member written at level 6 with a header that
// depends on nothing but the input, and any number of members read back.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// One member: fixed header (mtime 0, OS unknown), raw deflate, trailer.
Result<std::vector<uint8_t>, std::string> gzip_encode(const std::vector<uint8_t>& input);

// The data of a sequence of members, each header and trailer checked; a
// member that ends with input left over is followed by the next one.
class GzipMemberReader {
public:
    // The input must outlive the reader.
    explicit GzipMemberReader(const std::vector<uint8_t>& input);
    GzipMemberReader(const GzipMemberReader&) = delete;
    GzipMemberReader& operator=(const GzipMemberReader&) = delete;
    ~GzipMemberReader();

    // Bytes placed in `out` (0 at the end), or the decoder's failure text.
    Result<size_t, std::string> read(uint8_t* out, size_t capacity);

private:
    const std::vector<uint8_t>& input_;
    size_t position_ = 0;
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
};

}  // namespace zorv
