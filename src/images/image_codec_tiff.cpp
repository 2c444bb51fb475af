// TIFF through libtiff on bytes in memory. Plain gray and RGB files are
// read as stored; the rest go through libtiff's RGBA reader, which copes
// with every photometric and compression it knows. Writing keeps the
// buffer's depth and layout, LZW-compressed. Messages are caught per file
// so nothing reaches standard error.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

struct TiffStream {
    PictureVector<uint8_t> bytes;  // the whole file
    size_t offset = 0;
    std::string message;
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t length) {
    auto* stream = static_cast<TiffStream*>(handle);
    size_t left = stream->offset < stream->bytes.size() ? stream->bytes.size() - stream->offset : 0;
    size_t count = std::min(static_cast<size_t>(length), left);
    if (count == 0) return 0;  // an empty file has no data pointer to copy from
    std::memcpy(out, stream->bytes.data() + stream->offset, count);
    stream->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t handle, void* data, tmsize_t length) {
    auto* stream = static_cast<TiffStream*>(handle);
    if (length <= 0) return 0;
    size_t end = stream->offset + static_cast<size_t>(length);
    // A failed allocation must not unwind through libtiff: a short write is its error.
    try {
        if (end > stream->bytes.size()) stream->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(stream->bytes.data() + stream->offset, data, static_cast<size_t>(length));
    stream->offset = end;
    return length;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<TiffStream*>(handle);
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(stream->offset)
                   : whence == SEEK_END ? static_cast<int64_t>(stream->bytes.size())
                                        : 0;
    int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0) return static_cast<toff_t>(-1);
    stream->offset = static_cast<size_t>(target);
    return static_cast<toff_t>(target);
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffStream*>(handle)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_on_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    auto* stream = static_cast<TiffStream*>(user_data);
    if (stream->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        stream->message = text;
    }
    return 1;
}

int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_tiff(TiffStream& stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, &stream);
    TIFF* tiff = TIFFClientOpenExt("memory", mode, &stream, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                   tiff_map, tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

std::string tiff_error(std::string_view what, const TiffStream& stream) {
    return std::string("TIFF ") + std::string(what) + " error: " +
           (stream.message.empty() ? std::string("the file could not be read") : stream.message);
}

}  // namespace

namespace {

struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_RGB, planar = PLANARCONFIG_CONTIG;
    uint16_t extra_count = 0;
    uint16_t* extra_kinds = nullptr;
};

TiffLayout layout_of(TIFF* tiff) {
    TiffLayout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &l.extra_count, &l.extra_kinds);
    return l;
}

// Stripped, interleaved 8- or 16-bit gray or RGB with at most one alpha
// sample: read row by row with depth and values kept as stored.
bool is_plain(TIFF* tiff, const TiffLayout& l) {
    bool colour = l.photometric == PHOTOMETRIC_RGB, gray = l.photometric == PHOTOMETRIC_MINISBLACK;
    uint16_t base = colour ? 3 : 1;
    bool alpha_ok = l.extra_count == 0 || (l.extra_count == 1 && l.extra_kinds[0] == EXTRASAMPLE_UNASSALPHA);
    return !TIFFIsTiled(tiff) && l.planar == PLANARCONFIG_CONTIG && (l.bits == 8 || l.bits == 16) &&
           (colour || gray) && alpha_ok && l.samples == base + l.extra_count;
}

Result<PixelBuffer, std::string> read_plain(TIFF* tiff, const TiffLayout& l, TiffStream& stream) {
    Result<PixelBuffer, std::string> image =
        allocate_pixels(l.width, l.height, static_cast<uint8_t>(l.samples), static_cast<uint8_t>(l.bits));
    if (!image) return image;
    PictureVector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    size_t row_samples = static_cast<size_t>(l.width) * l.samples;
    if (row.size() < row_samples * (l.bits / 8)) return fail(tiff_error("decoding", stream));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) return fail(tiff_error("decoding", stream));
        uint16_t* out = image->samples.data() + row_samples * y;
        if (l.bits == 16) {
            std::memcpy(out, row.data(), row_samples * 2);  // libtiff hands 16-bit samples in native order
        } else {
            for (size_t i = 0; i < row_samples; ++i) out[i] = row[i];
        }
    }
    return image;
}

// The channels the picture is decoded to: as stored for plain files, else
// gray or RGB, with alpha when the file has an extra sample.
uint8_t decoded_channels(TIFF* tiff, const TiffLayout& l) {
    if (is_plain(tiff, l)) return static_cast<uint8_t>(l.samples);
    bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    return static_cast<uint8_t>((gray ? 1 : 3) + (l.extra_count > 0 ? 1 : 0));
}

// Everything else through libtiff's RGBA reader, which premultiplies alpha:
// undone here so every decoder delivers straight alpha.
Result<PixelBuffer, std::string> read_through_rgba(TIFF* tiff, const TiffLayout& l, TiffStream& stream) {
    uint8_t channels = decoded_channels(tiff, l);
    bool gray = channels <= 2, alpha = channels % 2 == 0;
    Result<PixelBuffer, std::string> image = allocate_pixels(l.width, l.height, channels, 8);
    if (!image) return image;
    PictureVector<uint32_t> raster(static_cast<size_t>(l.width) * l.height);
    if (!TIFFReadRGBAImageOriented(tiff, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return fail(tiff_error("decoding", stream));
    }
    uint16_t* out = image->samples.data();
    for (uint32_t pixel : raster) {
        uint32_t a = TIFFGetA(pixel);
        auto straight = [&](uint32_t v) -> uint16_t {
            if (!alpha || a == 0) return static_cast<uint16_t>(alpha ? 0 : v);
            return static_cast<uint16_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
        };
        if (gray) {
            *out++ = straight(TIFFGetR(pixel));
        } else {
            *out++ = straight(TIFFGetR(pixel)), *out++ = straight(TIFFGetG(pixel)), *out++ = straight(TIFFGetB(pixel));
        }
        if (alpha) *out++ = static_cast<uint16_t>(a);
    }
    return image;
}

// How many bytes one compressed byte can grow to, for the compressions
// whose codes have a known floor: none, PackBits (a 2-byte run of 128),
// LZW (a code of 9 bits or more for at most 4096 bytes), Deflate (a 258-byte
// match in two bits) and JPEG (a bit for an 8x8 block). Nothing for the
// rest, whose data the decoder alone can judge.
std::optional<uint64_t> compression_ratio(uint16_t compression, uint16_t samples) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 3641;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_JPEG: return uint64_t{512} * std::max<uint16_t>(samples, 1);
        default: return std::nullopt;
    }
}

// Whether the strips or tiles the directory lists, as far as the file holds
// them, can grow to the samples its header declares. A header may declare
// a size its data cannot fill; refusing that before allocating keeps a
// tiny file from claiming gigabytes.
bool tiff_data_fits(TIFF* tiff, const TiffLayout& l, const TiffStream& stream) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    std::optional<uint64_t> ratio = compression_ratio(compression, l.samples);
    if (!ratio) return true;
    uint64_t file_size = stream.bytes.size(), held = 0;
    uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < striles && held < file_size; ++i) {
        uint64_t offset = TIFFGetStrileOffset(tiff, i), count = TIFFGetStrileByteCount(tiff, i);
        if (offset < file_size) held += std::min(count, file_size - offset);
    }
    uint64_t declared = uint64_t{l.width} * l.height * l.samples * l.bits / 8;
    return declared <= (std::min(held, file_size) + 1) * *ratio;
}

}  // namespace

Result<PixelBuffer, std::string> decode_tiff(std::span<const uint8_t> bytes) {
    TiffStream stream{PictureVector<uint8_t>(bytes.begin(), bytes.end()), 0, {}};
    TIFF* tiff = open_tiff(stream, "rm");
    if (!tiff) return fail(tiff_error("decoding", stream));
    TiffLayout layout = layout_of(tiff);
    if (Status<std::string> fits = check_pixel_limit(layout.width, layout.height, decoded_channels(tiff, layout)); !fits) {
        TIFFClose(tiff);
        return fail(fits.error());
    }
    if (!tiff_data_fits(tiff, layout, stream)) {
        TIFFClose(tiff);
        return fail("TIFF decoding error: the file holds too little image data for " + std::to_string(layout.width) +
                    "x" + std::to_string(layout.height) + " pixels");
    }
    Result<PixelBuffer, std::string> image =
        is_plain(tiff, layout) ? read_plain(tiff, layout, stream) : read_through_rgba(tiff, layout, stream);
    TIFFClose(tiff);
    return image;
}

// Opening reads the first directory, so the size needs no strip read.
std::optional<ImageSize> read_tiff_size(std::span<const uint8_t> bytes) {
    TiffStream stream{PictureVector<uint8_t>(bytes.begin(), bytes.end()), 0, {}};
    TIFF* tiff = open_tiff(stream, "rm");
    if (!tiff) return std::nullopt;
    ImageSize size;
    bool known = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &size.width) == 1 &&
                 TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &size.height) == 1;
    TIFFClose(tiff);
    if (!known) return std::nullopt;
    return size;
}

Result<PictureVector<uint8_t>, std::string> encode_tiff(const PixelBuffer& image) {
    TiffStream stream;
    TIFF* tiff = open_tiff(stream, "w");
    if (!tiff) return fail(tiff_error("encoding", stream));
    uint16_t extra_kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.depth));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, image.is_color() ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (image.has_alpha()) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra_kind);
    size_t row_samples = static_cast<size_t>(image.width) * image.channels;
    PictureVector<uint8_t> row(row_samples * (image.depth / 8));
    bool ok = true;
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        const uint16_t* in = image.samples.data() + row_samples * y;
        if (image.depth == 16) {
            std::memcpy(row.data(), in, row.size());  // native byte order, as libtiff expects
        } else {
            for (size_t i = 0; i < row_samples; ++i) row[i] = static_cast<uint8_t>(in[i]);
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    if (ok) ok = TIFFWriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) return fail(tiff_error("encoding", stream));
    return std::move(stream.bytes);
}

}  // namespace zorv::codecs
