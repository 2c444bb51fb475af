#pragma once
// The picture codecs' table: libpng, libturbojpeg, libwebp, libtiff and
// giflib are loaded only when a picture in one of their formats is read or
// written. BMP and the header readers need no library and stay in the core.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "images/image_buffer.hpp"
#include "images/image_headers.hpp"
#include "lazy_libraries/loader.hpp"
#include "support/result.hpp"

extern "C" const void* zorv_lazy_images() __attribute__((weak));

namespace zorv {

// No entry throws: an allocation failure comes back as "out of memory".
struct ImagesLibrary {
    using Decoder = Result<PixelBuffer, std::string> (*)(std::span<const uint8_t> bytes);
    using Encoder = Result<PictureVector<uint8_t>, std::string> (*)(const PixelBuffer& image);

    Decoder decode_png, decode_jpeg, decode_gif, decode_webp, decode_tiff;
    Encoder encode_png, encode_jpeg, encode_gif, encode_webp, encode_tiff;
    Result<std::optional<ImageSize>, std::string> (*read_tiff_size)(std::span<const uint8_t> bytes);
};

// The table, opened on the first call.
inline Result<const ImagesLibrary*, std::string> images_library() {
    return lazy_library<ImagesLibrary>("images", zorv_lazy_images);
}

}  // namespace zorv
