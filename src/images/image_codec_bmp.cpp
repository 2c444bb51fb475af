// BMP, read and written by hand. Reading takes the Windows headers (core,
// info and the V4/V5 extensions) with 1, 4 and 8-bit palettes, 16 and
// 32-bit bit fields, and 24 or 32-bit plain pixels, bottom-up or top-down;
// run-length compression is refused. Writing gives 24-bit RGB, or 32-bit
// with an alpha mask when the picture has alpha.
#include <bit>

#include "images/image_codec.hpp"

namespace zorv {

namespace {

// Converts between BMP bytes and PixelBuffer. For decoding, read_header turns the header variants
// into one BmpHeader, and decode_bmp then checks the size limit, pixel data and palette against
// the file before it allocates and fills the picture. Field turns masked bits into 8-bit samples.
// Encoding computes the whole layout first, then appends headers and rows in file order, taking
// pixels through read_rgba8 so gray and 16-bit pictures need no separate path.
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Neither reader checks bounds: the caller must know that at + 1, or at + 3 for le32, lies inside
// the span.
uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    // The top byte is widened to unsigned before the shift, since as an int a value of 128 or more
    // would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Failure<std::string> bmp_error(std::string_view why) { return fail("BMP decoding error: " + std::string(why)); }

// One colour channel cut out by its mask and scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        // A zero mask means the channel is absent. Its trailing zero count would be 32, too large
        // a shift for read, so shift stays 0 and read returns early, which also avoids dividing by
        // zero.
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    uint16_t read(uint32_t pixel, uint16_t absent) const {
        if (mask == 0) return absent;
        uint32_t value = (pixel & mask) >> shift;
        // The shift is done in 64 bits because a mask may have all 32 bits set.
        uint32_t top = (uint64_t{1} << bits) - 1;
        // Scales with rounding. Mask 0x7c00 has 5 bits, so top is 31: value 31 gives (7905 + 15) /
        // 31 = 255, and 16 gives (4080 + 15) / 31 = 132.
        return static_cast<uint16_t>((value * 255u + top / 2) / top);
    }
};

// The header in one form for all variants. The _at fields are byte offsets from the start of the
// file, height is positive with the row order kept in top_down, and masks run red, green, blue,
// alpha.
struct BmpHeader {
    int64_t width = 0, height = 0;
    bool top_down = false;
    uint32_t bits = 0, compression = kBiRgb, palette_count = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t palette_at = 0, palette_entry = 4, pixels_at = 0;
};

Result<BmpHeader, std::string> read_header(std::span<const uint8_t> b) {
    // 26 bytes are the 14-byte file header plus the shortest info header of 12, so the fixed reads
    // up to the core fields stay in bounds.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return bmp_error("not a BMP file");
    BmpHeader h;
    h.pixels_at = le32(b, 10);
    uint32_t info_size = le32(b, 14);
    // The core header has unsigned 16-bit sizes and 3-byte palette entries; it has no compression
    // field, so the default of none stands.
    if (info_size == 12) {
        h.width = le16(b, 18);
        h.height = le16(b, 20);
        h.bits = le16(b, 24);
        h.palette_entry = 3;
    } else if (info_size >= 40 && b.size() >= 14 + static_cast<size_t>(info_size)) {
        h.width = static_cast<int32_t>(le32(b, 18));
        int32_t height = static_cast<int32_t>(le32(b, 22));
        h.top_down = height < 0;
        // A negative height marks top-down rows. Negating in 64 bits keeps even -2147483648
        // representable.
        h.height = height < 0 ? -static_cast<int64_t>(height) : height;
        h.bits = le16(b, 28);
        h.compression = le32(b, 30);
        h.palette_count = le32(b, 46);
        // Reads only masks that lie inside the info header: none for size 40, three for 52, all
        // four from 56 up.
        for (uint32_t i = 0; i < 4 && 58 + 4 * i <= 14 + info_size; ++i) h.masks[i] = le32(b, 54 + 4 * i);
    } else {
        return bmp_error("unsupported header");
    }
    h.palette_at = 14 + info_size;
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        // The palette offset moves past these masks, by 12 or 16 bytes.
        if (info_size == 40) {  // the masks follow the short header
            size_t count = h.compression == kBiAlphaBitfields ? 4 : 3;
            if (b.size() < 54 + 4 * count) return bmp_error("truncated bit field masks");
            for (size_t i = 0; i < count; ++i) h.masks[i] = le32(b, 54 + 4 * i);
            h.palette_at += 4 * count;
        }
        if (h.bits != 16 && h.bits != 32) return bmp_error("bit fields need 16 or 32 bits per pixel");
    } else if (h.compression != kBiRgb) {
        return bmp_error("compressed BMP files are not supported");
    }
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        return bmp_error("unsupported bits per pixel");
    }
    if (h.width <= 0 || h.height <= 0) return bmp_error("invalid dimensions");
    // Zero means a full palette, and an oversized count is cut to what the index can address: 4
    // bits with a count of 0 or 300 gives 16.
    if (h.bits <= 8 && (h.palette_count == 0 || h.palette_count > (1u << h.bits))) h.palette_count = 1u << h.bits;
    if (h.compression == kBiRgb && h.bits == 16) {
        // Plain 16-bit pixels are 5 bits each of red, green and blue, so they can share the masked
        // path in decode_bmp.
        h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f, h.masks[3] = 0;
    }
    return h;
}

}  // namespace

Result<PixelBuffer, std::string> decode_bmp(std::span<const uint8_t> b) {
    Result<BmpHeader, std::string> parsed = read_header(b);
    if (!parsed) return fail(std::move(parsed).error());
    const BmpHeader& h = *parsed;
    // Plain 32-bit pixels are not masked: their fourth byte is ignored and the picture gets three
    // channels, even if a longer header filled in masks.
    bool masked = h.bits == 16 || (h.bits == 32 && h.compression != kBiRgb);
    bool alpha = masked && h.masks[3] != 0;
    uint8_t channels = alpha ? 4 : 3;
    if (Status<std::string> fits = check_pixel_limit(h.width, h.height, channels); !fits) return fail(fits.error());
    // The pixels are stored as they are, so the file must hold every row
    // before a buffer of the declared size is allocated.
    uint64_t row_bytes = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, giving 103 / 32 * 4 = 12 bytes.
    // Dividing the remaining bytes by the row size avoids a product of file-supplied numbers that
    // might overflow.
    if (h.pixels_at > b.size() || (b.size() - h.pixels_at) / row_bytes < static_cast<uint64_t>(h.height)) {
        return bmp_error("truncated pixel data");
    }
    if (h.bits <= 8 && h.palette_at + h.palette_count * h.palette_entry > b.size()) {
        return bmp_error("truncated palette");
    }
    Result<PixelBuffer, std::string> image = allocate_pixels(h.width, h.height, channels, 8);
    if (!image) return image;
    Field fields[4] = {Field(h.masks[0]), Field(h.masks[1]), Field(h.masks[2]), Field(h.masks[3])};
    for (int64_t row = 0; row < h.height; ++row) {
        const uint8_t* src = b.data() + h.pixels_at + row_bytes * row;
        // Bottom-up files store the last picture row first, so file row 0 goes to y = height - 1.
        uint32_t y = static_cast<uint32_t>(h.top_down ? row : h.height - 1 - row);
        for (int64_t x = 0; x < h.width; ++x) {
            uint16_t* p = image->samples.data() + image->index(static_cast<uint32_t>(x), y);
            if (h.bits <= 8) {
                uint32_t per_byte = 8 / h.bits;
                // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and
                // x = 1 by 0.
                uint32_t shift = 8 - h.bits * (1 + x % per_byte);
                uint32_t index = (src[x / per_byte] >> shift) & ((1u << h.bits) - 1);
                // A palette may be shorter than the index range. The earlier check covered
                // palette_count entries only, so this test keeps the entry read inside the file.
                if (index >= h.palette_count) return bmp_error("palette index out of range");
                const uint8_t* entry = b.data() + h.palette_at + index * h.palette_entry;
                // Palette entries hold blue, green, red, hence the reversed order; the fourth byte
                // of a 4-byte entry is ignored.
                p[0] = entry[2], p[1] = entry[1], p[2] = entry[0];
            } else if (masked) {
                uint32_t pixel = h.bits == 16 ? le16({src, static_cast<size_t>(row_bytes)}, 2 * x)
                                              : le32({src, static_cast<size_t>(row_bytes)}, 4 * x);
                for (int c = 0; c < 3; ++c) p[c] = fields[c].read(pixel, 0);
                if (alpha) p[3] = fields[3].read(pixel, 255);
            } else {
                // Steps 3 or 4 bytes per pixel, with blue first.
                const uint8_t* px = src + x * (h.bits / 8);
                p[0] = px[2], p[1] = px[1], p[2] = px[0];
            }
        }
    }
    return image;
}

namespace {

// Appends the low 16 bits, low byte first whatever the machine's byte order; higher bits of v are
// dropped.
void put16(PictureVector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(PictureVector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

// Gives 32-bit pixels to pictures with an alpha channel and 24-bit to the rest, so gray is written
// as three equal colours. Failed allocations throw, which save_image_file catches.
Result<PictureVector<uint8_t>, std::string> encode_bmp(const PixelBuffer& image) {
    // The header's width and height are signed 32-bit fields. This bound also keeps the 64-bit
    // file size below from wrapping.
    if (image.width > 0x7fffffffu || image.height > 0x7fffffffu) {
        return fail(std::string("BMP encoding error: the image is too large"));
    }
    bool alpha = image.has_alpha();
    uint32_t bits = alpha ? 32 : 24;
    uint32_t header_size = alpha ? 108 : 40;  // V4 carries the alpha mask
    uint64_t row_bytes = (static_cast<uint64_t>(image.width) * bits + 31) / 32 * 4;
    uint64_t pixels_at = 14 + header_size;
    uint64_t file_size = pixels_at + row_bytes * image.height;
    // The file size is stored in 32 bits.
    if (file_size > 0xffffffffu) return fail(std::string("BMP encoding error: the image is too large"));
    PictureVector<uint8_t> out;
    // The size is exact, headers and padding included, so the appends below never reallocate.
    out.reserve(file_size);
    out.push_back('B'), out.push_back('M');
    put32(out, static_cast<uint32_t>(file_size));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(pixels_at));
    put32(out, header_size);
    put32(out, image.width);
    // Positive, so read_header takes the rows as bottom-up.
    put32(out, image.height);  // bottom-up
    put16(out, 1);
    put16(out, bits);
    put32(out, alpha ? kBiBitfields : kBiRgb);
    put32(out, static_cast<uint32_t>(row_bytes * image.height));
    put32(out, 2835), put32(out, 2835);  // 72 dpi
    put32(out, 0), put32(out, 0);
    if (alpha) {
        // Red, green, blue, alpha masks. Read as a little-endian number, the bytes blue, green,
        // red, alpha written below match them, and decode_bmp finds the alpha mask here and
        // returns four channels.
        put32(out, 0x00ff0000), put32(out, 0x0000ff00), put32(out, 0x000000ff), put32(out, 0xff000000);
        put32(out, 0x73524742);  // 'sRGB'
        // These 48 bytes complete the header: 40 + 16 for masks + 4 for the colour space + 48 =
        // 108.
        for (int i = 0; i < 12; ++i) put32(out, 0);  // endpoints and gamma, unused for sRGB
    }
    uint8_t rgba[4];
    for (uint32_t row = 0; row < image.height; ++row) {
        uint32_t y = image.height - 1 - row;
        // Marks the row's start so padding is counted per row: 3 pixels of 24 bits write 9 bytes,
        // then 3 zeros to reach 12.
        size_t start = out.size();
        for (uint32_t x = 0; x < image.width; ++x) {
            read_rgba8(image, x, y, rgba);
            out.push_back(rgba[2]), out.push_back(rgba[1]), out.push_back(rgba[0]);
            if (alpha) out.push_back(rgba[3]);
        }
        while (out.size() - start < row_bytes) out.push_back(0);
    }
    return out;
}

}  // namespace zorv
