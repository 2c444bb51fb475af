#pragma once
// Reading and writing picture files. The format is chosen by the file
// name's extension, never by sniffing the content.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/image_buffer.hpp"
#include "support/result.hpp"

namespace zorv {

// The extension of the path's last component in lower case; empty when it
// has none (no dot, or only a leading one as in ".profile").
std::string image_extension(std::string_view path);

// Decodes the file at `path` (symbolic links followed) by its extension.
// The error is a short text without the path.
Result<PixelBuffer, std::string> load_image_file(std::string_view path);
// Encodes the picture in the format the extension names and writes it whole
// (through a temporary file renamed into place).
Status<std::string> save_image_file(const PixelBuffer& image, std::string_view path);

// One decoder or encoder per format, on bytes in memory. All but BMP's run
// in the images library, opened on first use; failing to open it is their
// error.
Result<PixelBuffer, std::string> decode_png(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_jpeg(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_gif(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_webp(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_tiff(std::span<const uint8_t> bytes);
Result<PixelBuffer, std::string> decode_bmp(std::span<const uint8_t> bytes);

Result<PictureVector<uint8_t>, std::string> encode_png(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_jpeg(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_gif(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_webp(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_tiff(const PixelBuffer& image);
Result<PictureVector<uint8_t>, std::string> encode_bmp(const PixelBuffer& image);

// An 8-bit copy with the given channel count (3 or 4), for encoders that
// take only 8-bit colour.
PixelBuffer to_rgb8(const PixelBuffer& image, uint8_t channels);

}  // namespace zorv
