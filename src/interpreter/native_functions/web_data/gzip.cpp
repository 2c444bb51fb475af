// Streaming gzip decompression over another byte source.
#include "interpreter/native_functions/web_data/gzip.hpp"

#include <string>

namespace zorv {

// Turns a compressed byte source into a decompressed one: read pulls input from inner_ into input_
// and inflates it straight into the caller's span. The stream state lives across calls, so unused
// input waits for the next read. inner_ is only referenced and must outlive this object.
GzipSource::GzipSource(ByteSource& inner) : inner_(inner), input_(kWebDataBufferBytes) {
    // 16 + window bits: gzip members only, header and trailer checked.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipSource::~GzipSource() {
    // inflateEnd is due only after a successful inflateInit2.
    if (ready_) inflateEnd(&stream_);
}

Result<size_t, std::string> GzipSource::read(std::span<uint8_t> into) {
    if (!ready_) return fail(std::string("gzip decoder setup failed"));
    if (into.empty()) return size_t{0};
    stream_.next_out = into.data();
    stream_.avail_out = static_cast<uInt>(into.size());
    // Never answer 0 before the end: loop until bytes come out or the
    // input is exhausted between members.
    while (stream_.avail_out == into.size()) {
        if (stream_.avail_in == 0) {
            if (inner_done_) {
                // Input may end only between members, and at least one member is required, so
                // empty input is an error.
                if (in_member_ || !any_member_) return fail(std::string("gzip stream ended early"));
                return size_t{0};
            }
            auto got = inner_.read(std::span<uint8_t>(input_));
            if (!got) return fail(std::move(got).error());
            if (*got == 0) {
                inner_done_ = true;
                continue;
            }
            stream_.next_in = input_.data();
            stream_.avail_in = static_cast<uInt>(*got);
        }
        uInt before = stream_.avail_in;
        int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            in_member_ = false;
            any_member_ = true;
            // Members may follow one another; the reset readies the stream for the next header and
            // keeps the remaining input.
            inflateReset(&stream_);
            continue;
        }
        // Z_BUF_ERROR only means that no progress was possible with the present buffers, so the
        // loop goes on.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            return fail(std::string("invalid gzip data: ") + (stream_.msg ? stream_.msg : "zlib error"));
        }
        if (stream_.avail_in != before) in_member_ = true;
    }
    return into.size() - stream_.avail_out;
}

}  // namespace zorv
