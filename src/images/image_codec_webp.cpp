// WebP through libwebp: still pictures only, as 8-bit RGB or RGBA. Saving
// is lossless so a round trip keeps every pixel.
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

constexpr uint32_t kWebpMaxDimension = 16383;

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The payload of the file's "VP8 " chunk (a lossy frame), or nothing.
std::optional<std::span<const uint8_t>> lossy_frame(std::span<const uint8_t> bytes) {
    size_t at = 12;  // past "RIFF", the size and "WEBP"
    while (bytes.size() >= at + 8) {
        uint64_t size = le32(bytes, at + 4);
        size_t left = bytes.size() - at - 8;
        if (std::memcmp(bytes.data() + at, "VP8 ", 4) == 0) {
            return bytes.subspan(at + 8, static_cast<size_t>(std::min<uint64_t>(size, left)));
        }
        if (size > left) return std::nullopt;
        at += 8 + static_cast<size_t>(size + (size & 1));
    }
    return std::nullopt;
}

// Every macroblock of a lossy key frame opens with a mode decision of fixed
// odds (145 in 256), which costs at least 0.8 bits, in the first partition
// whose size the frame header states: a frame claiming more macroblocks
// than that partition can carry is refused before its pixels are allocated.
// Lossless frames can code a whole picture in no bits, so they have no such
// bound.
bool webp_data_fits(std::span<const uint8_t> bytes) {
    std::optional<std::span<const uint8_t>> frame = lossy_frame(bytes);
    if (!frame || frame->size() < 10) return true;  // the decoder judges it
    const std::span<const uint8_t>& f = *frame;
    uint64_t first_partition = (f[0] | f[1] << 8 | f[2] << 16) >> 5 & 0x7ffff;
    uint64_t width = (f[6] | f[7] << 8) & 0x3fff, height = (f[8] | f[9] << 8) & 0x3fff;
    uint64_t macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    return macroblocks <= (first_partition + 2) * 10;
}

Failure<std::string> webp_error(std::string_view why) { return fail("WebP decoding error: " + std::string(why)); }

// libwebp decodes into a block of its own, which fails cleanly when memory
// runs out; the samples are allocated only once the data proved whole.
Result<PixelBuffer, std::string> copy_decoded(const WebPDecBuffer& output, uint8_t channels) {
    const WebPRGBABuffer& rgba = output.u.RGBA;
    Result<PixelBuffer, std::string> image = allocate_pixels(output.width, output.height, channels, 8);
    if (!image) return image;
    size_t row_samples = static_cast<size_t>(output.width) * channels;
    for (int y = 0; y < output.height; ++y) {
        const uint8_t* row = rgba.rgba + static_cast<size_t>(y) * rgba.stride;
        uint16_t* out = image->samples.data() + row_samples * y;
        for (size_t i = 0; i < row_samples; ++i) out[i] = row[i];
    }
    return image;
}

}  // namespace

Result<PixelBuffer, std::string> decode_webp(std::span<const uint8_t> bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return webp_error("the decoder library does not match");
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) {
        return webp_error("not a valid WebP file");
    }
    const WebPBitstreamFeatures& features = config.input;
    if (features.has_animation) return webp_error("animated WebP is not supported");
    uint8_t channels = features.has_alpha ? 4 : 3;
    if (Status<std::string> fits = check_pixel_limit(features.width, features.height, channels); !fits) {
        return fail(fits.error());
    }
    if (!webp_data_fits(bytes)) {
        return webp_error("the file holds too little image data for " + std::to_string(features.width) + "x" +
                          std::to_string(features.height) + " pixels");
    }
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    if (status != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        if (status == VP8_STATUS_OUT_OF_MEMORY) return fail(std::string("out of memory"));
        return webp_error("the image data is damaged");
    }
    Result<PixelBuffer, std::string> image = copy_decoded(config.output, channels);
    WebPFreeDecBuffer(&config.output);
    return image;
}

Result<PictureVector<uint8_t>, std::string> encode_webp(const PixelBuffer& image) {
    if (image.width > kWebpMaxDimension || image.height > kWebpMaxDimension) {
        return fail("WebP encoding error: dimensions above " + std::to_string(kWebpMaxDimension) +
                    " pixels are not supported");
    }
    uint8_t channels = image.has_alpha() ? 4 : 3;
    PixelBuffer rgb = to_rgb8(image, channels);
    PictureVector<uint8_t> raw(rgb.samples.begin(), rgb.samples.end());
    uint8_t* encoded = nullptr;
    int stride = static_cast<int>(image.width) * channels;
    size_t size = channels == 4
                      ? WebPEncodeLosslessRGBA(raw.data(), image.width, image.height, stride, &encoded)
                      : WebPEncodeLosslessRGB(raw.data(), image.width, image.height, stride, &encoded);
    if (size == 0) {
        WebPFree(encoded);
        return fail(std::string("WebP encoding error: the encoder failed"));
    }
    PictureVector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

}  // namespace zorv::codecs
