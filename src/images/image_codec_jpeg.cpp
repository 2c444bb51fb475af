// JPEG through TurboJPEG: gray pictures stay gray, everything else becomes
// 8-bit RGB. JPEG has no alpha, so saving drops it.
#include <turbojpeg.h>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

constexpr int kJpegQuality = 90;

std::string jpeg_error(std::string_view what, tjhandle handle) {
    return std::string("JPEG ") + std::string(what) + " error: " + tjGetErrorStr2(handle);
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
    Result<PixelBuffer, std::string> image = allocate_pixels(width, height, channels, 8);
    if (!image) {
        tjDestroy(handle);
        return image;
    }
    std::vector<uint8_t> raw(image->samples.size());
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

Result<std::vector<uint8_t>, std::string> encode_jpeg(const PixelBuffer& image) {
    bool gray = !image.is_color();
    PixelBuffer source;
    if (!gray) source = to_rgb8(image, 3);
    std::vector<uint8_t> raw(static_cast<size_t>(image.width) * image.height * (gray ? 1 : 3));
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
    std::vector<uint8_t> out(encoded, encoded + size);
    tjFree(encoded);
    tjDestroy(handle);
    return out;
}

}  // namespace zorv::codecs
