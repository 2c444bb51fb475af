// PNG through libpng. Palette, low-bit gray and transparency chunks are
// expanded so every picture arrives as 8- or 16-bit gray/RGB with or
// without alpha. libpng reports errors by longjmp, so no object with a
// destructor is created between setjmp and the end of the decode.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

struct PngReader {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
    char message[200] = "";
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (reader->bytes.size() - reader->offset < length) png_error(png, "unexpected end of file");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

void png_on_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 200, "%s", message);
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

struct PngWriter {
    PictureVector<uint8_t>* out;
    char message[200] = "";
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    // A failed allocation must not unwind through libpng: it is reported
    // through libpng's own error jump, outside the handler.
    bool stored = true;
    try {
        writer->out->insert(writer->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void png_flush_nothing(png_structp) {}

// Deflate packs at most 1032 bytes into one (a 258-byte match in two bits).
constexpr uint64_t kDeflateMaxRatio = 1032;

uint32_t png_be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The compressed bytes the file holds, by walking its chunk list; a chunk
// cut short counts what is there.
uint64_t png_idat_bytes(std::span<const uint8_t> bytes) {
    uint64_t total = 0;
    size_t at = 8;
    while (bytes.size() - at >= 8) {
        uint64_t length = png_be32(bytes, at);
        uint64_t left = bytes.size() - at - 8;
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) total += std::min(length, left);
        if (left < length + 4) break;
        at += static_cast<size_t>(12 + length);
    }
    return total;
}

// A header may declare a size its data cannot fill; refusing that before
// allocating keeps a tiny file from claiming gigabytes. The stored rows
// (each at least its bits, rounded up to bytes) must fit in what the IDAT
// chunks can inflate to.
bool png_data_fits(std::span<const uint8_t> bytes, uint64_t width, uint64_t height, uint64_t stored_bits) {
    uint64_t row_bytes = (width * stored_bits + 7) / 8;
    return row_bytes * height <= (png_idat_bytes(bytes) + 1) * kDeflateMaxRatio;
}

// The pixel buffer and the row buffer libpng writes into, or why not.
std::string prepare_png_buffers(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, uint8_t channels,
                                uint8_t depth, uint64_t stored_bits, size_t row_bytes, bool whole,
                                PixelBuffer& image, PictureVector<uint8_t>& raw, PictureVector<png_bytep>& rows) {
    if (Status<std::string> fits = check_pixel_limit(width, height, channels); !fits) return fits.error();
    if (!png_data_fits(bytes, width, height, stored_bits)) {
        return "PNG decoding error: the file holds too little image data for " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels";
    }
    Result<PixelBuffer, std::string> allocated = allocate_pixels(width, height, channels, depth);
    if (!allocated) return std::move(allocated).error();
    image = std::move(*allocated);
    try {
        raw.resize(whole ? row_bytes * height : row_bytes);
        if (whole) {
            rows.resize(height);
            for (uint32_t y = 0; y < height; ++y) rows[y] = raw.data() + row_bytes * y;
        }
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    return {};
}

// One decoded row into the picture's samples (16-bit rows are big-endian).
void store_png_row(PixelBuffer& image, uint32_t y, const uint8_t* row) {
    size_t count = static_cast<size_t>(image.width) * image.channels;
    uint16_t* out = image.samples.data() + count * y;
    for (size_t i = 0; i < count; ++i) {
        out[i] = image.depth == 16 ? static_cast<uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
    }
}

}  // namespace

Result<PixelBuffer, std::string> decode_png(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        return fail(std::string("PNG decoding error: not a PNG file"));
    }
    PngReader reader{bytes};
    PixelBuffer image;
    PictureVector<uint8_t> raw;  // the whole picture when interlaced, else one row
    PictureVector<png_bytep> rows;
    std::string failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.message, png_on_error, png_on_warning);
    if (!png) return fail(std::string("PNG decoding error: out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return fail(std::string("PNG decoding error: ") + (reader.message[0] ? reader.message : "out of memory"));
    }
    png_set_read_fn(png, &reader, png_read_bytes);
    png_read_info(png, info);
    uint64_t stored_bits = uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
    png_set_expand(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    uint32_t width = png_get_image_width(png, info);
    uint32_t height = png_get_image_height(png, info);
    uint8_t channels = png_get_channels(png, info);
    uint8_t depth = png_get_bit_depth(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    {
        // Scoped so nothing with a destructor is live when libpng may jump.
        failure = prepare_png_buffers(bytes, width, height, channels, depth, stored_bits, row_bytes, passes > 1, image,
                                      raw, rows);
    }
    if (failure.empty() && passes > 1) {
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        for (uint32_t y = 0; y < height; ++y) store_png_row(image, y, raw.data() + row_bytes * y);
    } else if (failure.empty()) {
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(png, raw.data(), nullptr);
            store_png_row(image, y, raw.data());
        }
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!failure.empty()) return fail(std::move(failure));
    return image;
}

Result<PictureVector<uint8_t>, std::string> encode_png(const PixelBuffer& image) {
    static constexpr int kColorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                          PNG_COLOR_TYPE_RGB_ALPHA};
    PictureVector<uint8_t> out;
    size_t per_sample = image.depth == 16 ? 2 : 1;
    size_t row_samples = static_cast<size_t>(image.width) * image.channels;
    PictureVector<uint8_t> raw(row_samples * per_sample * image.height);
    for (size_t i = 0; i < image.samples.size(); ++i) {
        if (per_sample == 2) {
            raw[2 * i] = static_cast<uint8_t>(image.samples[i] >> 8);
            raw[2 * i + 1] = static_cast<uint8_t>(image.samples[i]);
        } else {
            raw[i] = static_cast<uint8_t>(image.samples[i]);
        }
    }
    PictureVector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = raw.data() + row_samples * per_sample * y;
    PngWriter writer{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer.message, png_on_error, png_on_warning);
    if (!png) return fail(std::string("PNG encoding error: out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail(std::string("PNG encoding error: ") + (writer.message[0] ? writer.message : "out of memory"));
    }
    png_set_write_fn(png, &writer, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, image.depth, kColorTypes[image.channels], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace zorv::codecs
