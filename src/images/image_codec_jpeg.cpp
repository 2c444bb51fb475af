// JPEG through TurboJPEG: gray pictures stay gray, everything else becomes
// 8-bit RGB. JPEG has no alpha, so saving drops it.
#include <turbojpeg.h>

#include <algorithm>
#include <new>
#include <optional>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

constexpr int kJpegQuality = 90;

std::string jpeg_error(std::string_view what, tjhandle handle) {
    return std::string("JPEG ") + std::string(what) + " error: " + tjGetErrorStr2(handle);
}

uint32_t be16(std::span<const uint8_t> b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }

// The frame header's blocks: how many 8x8 blocks its least-sampled
// component has, and whether the scans are arithmetic-coded.
struct JpegBlocks {
    uint64_t fewest = 0;
    bool arithmetic = false;
};

// Reads the components of a start-of-frame segment's payload.
std::optional<JpegBlocks> frame_blocks(std::span<const uint8_t> frame, bool arithmetic) {
    if (frame.size() < 6) return std::nullopt;
    uint64_t height = be16(frame, 1), width = be16(frame, 3);
    size_t count = frame[5];
    if (count == 0 || frame.size() < 6 + 3 * count) return std::nullopt;
    uint64_t hmax = 1, vmax = 1;
    for (size_t i = 0; i < count; ++i) {
        hmax = std::max<uint64_t>(hmax, frame[7 + 3 * i] >> 4);
        vmax = std::max<uint64_t>(vmax, frame[7 + 3 * i] & 15);
    }
    JpegBlocks blocks{UINT64_MAX, arithmetic};
    for (size_t i = 0; i < count; ++i) {
        uint64_t h = std::max(1, frame[7 + 3 * i] >> 4), v = std::max(1, frame[7 + 3 * i] & 15);
        uint64_t columns = ((width * h + hmax - 1) / hmax + 7) / 8;
        uint64_t rows = ((height * v + vmax - 1) / vmax + 7) / 8;
        blocks.fewest = std::min(blocks.fewest, columns * rows);
    }
    return blocks;
}

// Walks the marker segments up to the first start of frame.
std::optional<JpegBlocks> find_frame(std::span<const uint8_t> bytes) {
    size_t at = 2;
    while (bytes.size() >= at + 4) {
        if (bytes[at] != 0xff) return std::nullopt;
        uint8_t marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) return std::nullopt;
        size_t length = be16(bytes, at + 2);
        if (length < 2 || bytes.size() - at - 2 < length) return std::nullopt;
        bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) return frame_blocks(bytes.subspan(at + 4, length - 2), marker >= 0xc9);
        at += 2 + length;
    }
    return std::nullopt;
}

// Huffman coding spends at least one bit on every block of a component
// that a scan carries, so a file smaller than its least-sampled component's
// blocks in bits cannot hold the picture its header declares; refusing it
// before the pixels are allocated keeps a tiny file from claiming
// gigabytes. Arithmetic coding can spend less than a bit, so it is left to
// the decoder.
bool jpeg_data_fits(std::span<const uint8_t> bytes) {
    std::optional<JpegBlocks> blocks = find_frame(bytes);
    if (!blocks || blocks->arithmetic) return true;
    return blocks->fewest <= static_cast<uint64_t>(bytes.size()) * 8;
}

}  // namespace

Result<PixelBuffer, std::string> decode_jpeg(std::span<const uint8_t> bytes) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return fail(std::string("JPEG decoding error: cannot start the decoder"));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0) {
        std::string error = jpeg_error("decoding", handle);
        tjDestroy(handle);
        return fail(std::move(error));
    }
    bool gray = colorspace == TJCS_GRAY;
    uint8_t channels = gray ? 1 : 3;
    if (Status<std::string> fits = check_pixel_limit(width, height, channels); !fits) {
        tjDestroy(handle);
        return fail(fits.error());
    }
    if (!jpeg_data_fits(bytes)) {
        tjDestroy(handle);
        return fail("JPEG decoding error: the file holds too little image data for " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels");
    }
    Result<PixelBuffer, std::string> image = allocate_pixels(width, height, channels, 8);
    if (!image) {
        tjDestroy(handle);
        return image;
    }
    PictureVector<uint8_t> raw;
    try {
        raw.resize(image->samples.size());
    } catch (const std::bad_alloc&) {
        tjDestroy(handle);
        return fail(std::string("out of memory"));
    }
    int status = tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), raw.data(), width,
                               0, height, gray ? TJPF_GRAY : TJPF_RGB, 0);
    // A warning (a damaged but readable stream) still yields a picture.
    if (status != 0 && tjGetErrorCode(handle) == TJERR_FATAL) {
        std::string error = jpeg_error("decoding", handle);
        tjDestroy(handle);
        return fail(std::move(error));
    }
    tjDestroy(handle);
    for (size_t i = 0; i < raw.size(); ++i) image->samples[i] = raw[i];
    return image;
}

Result<PictureVector<uint8_t>, std::string> encode_jpeg(const PixelBuffer& image) {
    bool gray = !image.is_color();
    PixelBuffer source;
    if (!gray) source = to_rgb8(image, 3);
    PictureVector<uint8_t> raw(static_cast<size_t>(image.width) * image.height * (gray ? 1 : 3));
    if (gray) {
        for (size_t i = 0, p = 0; p < raw.size(); i += image.channels, ++p) {
            raw[p] = image.depth == 16 ? static_cast<uint8_t>((image.samples[i] + 128u) / 257u)
                                       : static_cast<uint8_t>(image.samples[i]);
        }
    } else {
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(source.samples[i]);
    }
    tjhandle handle = tjInitCompress();
    if (!handle) return fail(std::string("JPEG encoding error: cannot start the encoder"));
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    int status = tjCompress2(handle, raw.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                             gray ? TJPF_GRAY : TJPF_RGB, &encoded, &size, gray ? TJSAMP_GRAY : TJSAMP_420,
                             kJpegQuality, 0);
    if (status != 0) {
        std::string error = jpeg_error("encoding", handle);
        tjFree(encoded);
        tjDestroy(handle);
        return fail(std::move(error));
    }
    PictureVector<uint8_t> out(encoded, encoded + size);
    tjFree(encoded);
    tjDestroy(handle);
    return out;
}

}  // namespace zorv::codecs
