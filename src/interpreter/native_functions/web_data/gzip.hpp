#pragma once
// A gzip stream (a sequence of members, headers and trailers checked) read
// through as a byte source, so a compressed file is never held whole.
#include <zlib.h>

#include <vector>

#include "interpreter/native_functions/web_data/bounded.hpp"

namespace zorv {

class GzipSource final : public ByteSource {
public:
    explicit GzipSource(ByteSource& inner);
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;
    ~GzipSource() override;

    // Decompressed bytes, 0 at the end of the last member, or the error
    // text (corrupt data, or input that stops inside a member).
    Result<size_t, std::string> read(std::span<uint8_t> into) override;

private:
    ByteSource& inner_;
    z_stream stream_{};
    bool ready_ = false;
    std::vector<uint8_t> input_;
    bool inner_done_ = false;
    bool in_member_ = false;
    bool any_member_ = false;
};

}  // namespace zorv
