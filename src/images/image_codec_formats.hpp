#pragma once
// The codecs proper, built into the images library with the format
// libraries they wrap. The rest of the program reaches them through the
// images table (lazy_libraries/images_library.hpp), by the names in
// image_codec.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "images/image_codec.hpp"
#include "images/image_headers.hpp"

namespace zorv::codecs {

Result<PixelBuffer, std::string> decode_png(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_jpeg(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_gif(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_webp(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_tiff(std::span<const uint8_t> bytes);

Result<PictureVector<uint8_t>, std::string> encode_png(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_jpeg(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_gif(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_webp(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_tiff(const PixelBuffer& image);

// The size from a TIFF's first directory, or nothing when libtiff cannot
// open it.
std::optional<ImageSize> read_tiff_size(std::span<const uint8_t> bytes);

}  // namespace zorv::codecs
