// WebP through libwebp: still pictures only, as 8-bit RGB or RGBA. Saving
// is lossless so a round trip keeps every pixel.
#include <webp/decode.h>
#include <webp/encode.h>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

constexpr uint32_t kWebpMaxDimension = 16383;

}  // namespace

Result<PixelBuffer, std::string> decode_webp(std::span<const uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return fail(std::string("WebP decoding error: not a valid WebP file"));
    }
    if (features.has_animation) return fail(std::string("WebP decoding error: animated WebP is not supported"));
    uint8_t channels = features.has_alpha ? 4 : 3;
    Result<PixelBuffer, std::string> image = allocate_pixels(features.width, features.height, channels, 8);
    if (!image) return image;
    std::vector<uint8_t> raw(image->samples.size());
    int stride = features.width * channels;
    uint8_t* done = features.has_alpha
                        ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), raw.data(), raw.size(), stride)
                        : WebPDecodeRGBInto(bytes.data(), bytes.size(), raw.data(), raw.size(), stride);
    if (!done) return fail(std::string("WebP decoding error: the image data is damaged"));
    for (size_t i = 0; i < raw.size(); ++i) image->samples[i] = raw[i];
    return image;
}

Result<std::vector<uint8_t>, std::string> encode_webp(const PixelBuffer& image) {
    if (image.width > kWebpMaxDimension || image.height > kWebpMaxDimension) {
        return fail("WebP encoding error: dimensions above " + std::to_string(kWebpMaxDimension) +
                    " pixels are not supported");
    }
    uint8_t channels = image.has_alpha() ? 4 : 3;
    PixelBuffer rgb = to_rgb8(image, channels);
    std::vector<uint8_t> raw(rgb.samples.begin(), rgb.samples.end());
    uint8_t* encoded = nullptr;
    int stride = static_cast<int>(image.width) * channels;
    size_t size = channels == 4
                      ? WebPEncodeLosslessRGBA(raw.data(), image.width, image.height, stride, &encoded)
                      : WebPEncodeLosslessRGB(raw.data(), image.width, image.height, stride, &encoded);
    if (size == 0) {
        WebPFree(encoded);
        return fail(std::string("WebP encoding error: the encoder failed"));
    }
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

}  // namespace zorv::codecs
