// Header-only size readers for DDS, ICO, QOI, farbfeld and the netpbm
// forms other than the binary gray and colour maps.
#include "images/image_headers.hpp"

#include <string_view>

namespace zorv {
namespace {

// Needs at + 4 bytes in the span and does not check for them, so each reader tests the length
// first. The top byte is cast before the shift because a byte of 128 or more moved up by 24 would
// not fit a signed int. The bytes 0, 1, 0, 0 give 256.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// The netpbm header's tokens: white space and "#" comments between them.
class PnmCursor {
public:
    explicit PnmCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Skips separators; false when none was there (a token must follow one).
    bool skip_separators() {
        size_t start = at_;
        // A "#" comment is consumed up to its line end, and the next turn takes the line end
        // itself, so any mix of blanks and comments counts as one separator.
        while (at_ < bytes_.size()) {
            uint8_t c = bytes_[at_];
            if (c == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at_;
            } else {
                break;
            }
        }
        return at_ > start;
    }

    // Reads decimal digits at the cursor and takes no sign or leading space. Nothing comes back
    // when there is no digit or the value passes 32 bits.
    std::optional<uint32_t> number() {
        uint64_t value = 0;
        size_t start = at_;
        while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
            value = value * 10 + (bytes_[at_] - '0');
            // Tested after each digit, so the 64-bit value cannot wrap however long the digit run
            // is.
            if (value > UINT32_MAX) return std::nullopt;
            ++at_;
        }
        if (at_ == start) return std::nullopt;
        return static_cast<uint32_t>(value);
    }

    // Takes the bytes up to a blank, a control byte or "#". The result is a view into the input,
    // and it is empty at the end of the data.
    std::string_view word() {
        size_t start = at_;
        while (at_ < bytes_.size() && bytes_[at_] > ' ' && bytes_[at_] != '#') ++at_;
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start, at_ - start);
    }

    // The rest of the line, for TUPLTYPE.
    void skip_line() {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
    }

    // Does no bounds check. Both callers skip the two magic bytes, which read_pnm_size has already
    // found present.
    void advance(size_t count) { at_ += count; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Reads "P4 # note", then "64 32" and a line end, as 64x32. The bitmap forms P1 and P4 carry no
// maximum value, so has_maxval is false for them.
std::optional<ImageSize> read_classic_pnm(std::span<const uint8_t> bytes, bool has_maxval) {
    PnmCursor cursor(bytes);
    cursor.advance(2);
    if (!cursor.skip_separators()) return std::nullopt;
    auto width = cursor.number();
    if (!width || !cursor.skip_separators()) return std::nullopt;
    auto height = cursor.number();
    if (!height) return std::nullopt;
    if (has_maxval) {
        if (!cursor.skip_separators()) return std::nullopt;
        auto maxval = cursor.number();
        if (!maxval || *maxval < 1 || *maxval > 65535) return std::nullopt;
    }
    // A separator must close the last number. Without this, a header cut off inside "1200" after
    // "12" would pass as a smaller size.
    if (!cursor.skip_separators()) return std::nullopt;
    return ImageSize{*width, *height};
}

// The P7 header: keyword lines up to ENDHDR.
std::optional<ImageSize> read_pam(std::span<const uint8_t> bytes) {
    PnmCursor cursor(bytes);
    cursor.advance(2);
    std::optional<uint32_t> width, height, depth, maxval;
    if (!cursor.skip_separators()) return std::nullopt;
    // Data that ends before ENDHDR stops the loop too: either no separator is found, or the empty
    // word matches no keyword.
    for (;;) {
        std::string_view keyword = cursor.word();
        if (keyword == "ENDHDR") break;
        if (keyword == "TUPLTYPE") {
            cursor.skip_line();
        } else {
            // The keywords may come in any order. An unknown one gives a null field, and a field
            // that already holds a value marks a repeated keyword; both refuse the header.
            std::optional<uint32_t>* field = keyword == "WIDTH"    ? &width
                                             : keyword == "HEIGHT" ? &height
                                             : keyword == "DEPTH"  ? &depth
                                             : keyword == "MAXVAL" ? &maxval
                                                                   : nullptr;
            if (field == nullptr || field->has_value() || !cursor.skip_separators()) return std::nullopt;
            *field = cursor.number();
            if (!field->has_value()) return std::nullopt;
        }
        if (!cursor.skip_separators()) return std::nullopt;
    }
    // Depth and maximum value are not returned, but a header lacking them or holding them out of
    // range is still refused.
    if (!width || !height || !depth || *depth == 0 || !maxval || *maxval < 1 || *maxval > 65535) return std::nullopt;
    return ImageSize{*width, *height};
}

}  // namespace

// The 124-byte surface header after "DDS ", with its 32-byte pixel format.
std::optional<ImageSize> read_dds_size(std::span<const uint8_t> bytes) {
    // 128 is the 4 signature bytes plus the 124-byte header. The signature itself is not compared
    // here, so the format must be known before the call.
    if (bytes.size() < 128 || le32(bytes, 4) != 124 || le32(bytes, 76) != 32) return std::nullopt;
    // Height is stored before width, at 12 and 16.
    return ImageSize{le32(bytes, 16), le32(bytes, 12)};
}

// The first directory entry; a stored 0 means 256 pixels.
std::optional<ImageSize> read_ico_size(std::span<const uint8_t> bytes) {
    constexpr size_t kDirectory = 6, kEntry = 16;
    if (bytes.size() < kDirectory + kEntry) return std::nullopt;
    uint16_t count = le16(bytes, 4);
    // Two entries end at 6 + 2 * 16 = 38, so picture data may start no earlier than 38.
    uint64_t entries_end = kDirectory + uint64_t{count} * kEntry;
    if (count == 0 || entries_end > bytes.size()) return std::nullopt;
    uint64_t size = le32(bytes, kDirectory + 8);
    uint64_t offset = le32(bytes, kDirectory + 12);
    // Both values were widened to 64 bits, so their sum cannot wrap past the file length.
    if (size == 0 || offset < entries_end || offset + size > bytes.size()) return std::nullopt;
    // The sides are stored in one byte each, which is why 256 has to be written as 0.
    uint32_t width = bytes[kDirectory] == 0 ? 256 : bytes[kDirectory];
    uint32_t height = bytes[kDirectory + 1] == 0 ? 256 : bytes[kDirectory + 1];
    return ImageSize{width, height};
}

// A 14-byte header and, at the least, the 8-byte end marker.
std::optional<ImageSize> read_qoi_size(std::span<const uint8_t> bytes) {
    if (bytes.size() < 14 + 8) return std::nullopt;
    uint8_t channels = bytes[12], colorspace = bytes[13];
    if ((channels != 3 && channels != 4) || colorspace > 1) return std::nullopt;
    return ImageSize{be32(bytes, 4), be32(bytes, 8)};
}

// Eight signature bytes come first, then width and height with the high byte first.
std::optional<ImageSize> read_farbfeld_size(std::span<const uint8_t> bytes) {
    if (bytes.size() < 16) return std::nullopt;
    return ImageSize{be32(bytes, 8), be32(bytes, 12)};
}

// Picks the parser by the digit after "P". P5 and P6 fall to the default and give nothing.
std::optional<ImageSize> read_pnm_size(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P') return std::nullopt;
    switch (bytes[1]) {
        case '1':
        case '4': return read_classic_pnm(bytes, false);
        case '2':
        case '3': return read_classic_pnm(bytes, true);
        case '7': return read_pam(bytes);
        default: return std::nullopt;
    }
}

}  // namespace zorv
