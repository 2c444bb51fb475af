// The codecs that wrap a format library run in the images library, opened
// on the first picture of one of their formats.
#include "images/image_codec.hpp"
#include "lazy_libraries/images_library.hpp"

namespace zorv {
namespace {

// Forwards decode and encode calls for PNG, JPEG, GIF, WebP and TIFF to function pointers in the
// table that images_library() yields. Each public function passes a pointer to its table member as
// a template argument, so one template body serves the five decoders and another the five
// encoders. Both templates fetch the table first and hand back either its error or the codec's own
// result.
template <ImagesLibrary::Decoder ImagesLibrary::*Decode>
Result<PixelBuffer, std::string> decode_through_library(std::span<const uint8_t> bytes) {
    auto library = images_library();
    if (!library) return fail(std::move(library).error());
    // The outer parentheses are required because a call binds tighter than ->*: the member pointer
    // must pick the function out of the table before the arguments apply.
    return ((*library)->*Decode)(bytes);
}

template <ImagesLibrary::Encoder ImagesLibrary::*Encode>
Result<PictureVector<uint8_t>, std::string> encode_through_library(const PixelBuffer& image) {
    auto library = images_library();
    // Without a table the call ends here with the library's error, before the picture is read.
    if (!library) return fail(std::move(library).error());
    return ((*library)->*Encode)(image);
}

}  // namespace

Result<PixelBuffer, std::string> decode_png(std::span<const uint8_t> bytes) {
    return decode_through_library<&ImagesLibrary::decode_png>(bytes);
}
Result<PixelBuffer, std::string> decode_jpeg(std::span<const uint8_t> bytes) {
    return decode_through_library<&ImagesLibrary::decode_jpeg>(bytes);
}
Result<PixelBuffer, std::string> decode_gif(std::span<const uint8_t> bytes) {
    return decode_through_library<&ImagesLibrary::decode_gif>(bytes);
}
Result<PixelBuffer, std::string> decode_webp(std::span<const uint8_t> bytes) {
    return decode_through_library<&ImagesLibrary::decode_webp>(bytes);
}
Result<PixelBuffer, std::string> decode_tiff(std::span<const uint8_t> bytes) {
    return decode_through_library<&ImagesLibrary::decode_tiff>(bytes);
}

Result<PictureVector<uint8_t>, std::string> encode_png(const PixelBuffer& image) {
    return encode_through_library<&ImagesLibrary::encode_png>(image);
}
Result<PictureVector<uint8_t>, std::string> encode_jpeg(const PixelBuffer& image) {
    return encode_through_library<&ImagesLibrary::encode_jpeg>(image);
}
Result<PictureVector<uint8_t>, std::string> encode_gif(const PixelBuffer& image) {
    return encode_through_library<&ImagesLibrary::encode_gif>(image);
}
Result<PictureVector<uint8_t>, std::string> encode_webp(const PixelBuffer& image) {
    return encode_through_library<&ImagesLibrary::encode_webp>(image);
}
Result<PictureVector<uint8_t>, std::string> encode_tiff(const PixelBuffer& image) {
    return encode_through_library<&ImagesLibrary::encode_tiff>(image);
}

}  // namespace zorv
