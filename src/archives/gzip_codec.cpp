// Gzip through zlib.
#include "archives/gzip_codec.hpp"

#include <algorithm>

namespace zorv {

namespace {

// Input and output move through zlib in pieces of this size.
constexpr size_t kChunk = 32768;

// Magic, deflate, no flags, mtime 0, extra flags 0 (level 6), OS 255.
constexpr uint8_t kHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

// Shifting the bytes out fixes the trailer's low-byte-first order whatever the host's own byte
// order: 0x12345678 is appended as 78 56 34 12.
void append_le32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string zlib_text(const z_stream& stream, int status) {
    if (stream.msg) return stream.msg;
    return zError(status);
}

}  // namespace

Result<std::vector<uint8_t>, std::string> gzip_encode(const std::vector<uint8_t>& input) {
    z_stream stream{};
    // Negative window bits make zlib emit bare deflate data, because kHeader goes in front here
    // and the CRC and length are appended below.
    int status = deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return fail(zlib_text(stream, status));
    std::vector<uint8_t> out(std::begin(kHeader), std::end(kHeader));
    uint8_t buffer[kChunk];
    size_t position = 0;
    do {
        size_t piece = std::min(kChunk, input.size() - position);
        stream.next_in = const_cast<Bytef*>(input.data() + position);
        stream.avail_in = static_cast<uInt>(piece);
        position += piece;
        // Empty input still makes one pass, with a piece of 0 bytes and Z_FINISH, so the deflate
        // data is terminated.
        int flush = position == input.size() ? Z_FINISH : Z_NO_FLUSH;
        // A full buffer may mean more output is pending, so deflate runs again until it leaves
        // room. If nothing was pending, the extra call answers Z_BUF_ERROR and adds no bytes,
        // which is not a failure.
        do {
            stream.next_out = buffer;
            stream.avail_out = kChunk;
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                std::string text = zlib_text(stream, status);
                deflateEnd(&stream);
                return fail(std::move(text));
            }
            out.insert(out.end(), buffer, buffer + (kChunk - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (position < input.size());
    deflateEnd(&stream);
    uLong crc = crc32(0, nullptr, 0);
    for (size_t done = 0; done < input.size();) {
        // zlib takes the length as uInt, so larger inputs are fed in pieces of at most 1 GiB.
        size_t piece = std::min<size_t>(input.size() - done, 1u << 30);
        crc = crc32(crc, input.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    append_le32(out, static_cast<uint32_t>(crc));
    // The format stores the length modulo 2^32, which the cast gives: 4 GiB + 5 bytes is stored as
    // 5.
    append_le32(out, static_cast<uint32_t>(input.size()));
    return out;
}

GzipMemberReader::GzipMemberReader(const std::vector<uint8_t>& input) : input_(input) {
    // 16 + window bits: gzip members only, header and trailer checked.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipMemberReader::~GzipMemberReader() {
    if (ready_) inflateEnd(&stream_);
}

// Loops until at least one byte is out or the last member ends, so 0 means the end even when a
// member in between is empty. The capacity must be at least 1 and fit uInt.
Result<size_t, std::string> GzipMemberReader::read(uint8_t* out, size_t capacity) {
    if (!ready_) return fail(std::string("decoder setup failed"));
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(capacity);
    while (stream_.avail_out == capacity && !ended_) {
        if (stream_.avail_in == 0) {
            size_t piece = std::min(kChunk, input_.size() - position_);
            stream_.next_in = const_cast<Bytef*>(input_.data() + position_);
            stream_.avail_in = static_cast<uInt>(piece);
            position_ += piece;
        }
        // Noted before inflate runs, because zero avail_in afterwards may just mean the piece was
        // used up.
        bool input_exhausted = stream_.avail_in == 0;
        int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            if (stream_.avail_in == 0 && position_ == input_.size()) {
                ended_ = true;
            } else {
                // The reset keeps next_in and avail_in, so the next member starts at the first
                // unread byte.
                inflateReset(&stream_);
            }
            continue;
        }
        if (status == Z_BUF_ERROR && input_exhausted) return fail(std::string("unexpected end of file"));
        if (status != Z_OK && status != Z_BUF_ERROR) return fail(zlib_text(stream_, status));
    }
    return capacity - stream_.avail_out;
}

}  // namespace zorv
