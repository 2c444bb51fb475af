// The images library's table. Decoders and encoders allocate whole
// pictures, so each entry turns an allocation failure into a Result here,
// on the library's side.
#include <new>

#include "images/image_codec_formats.hpp"
#include "lazy_libraries/images_library.hpp"

namespace zorv {
namespace {

// Builds the constant table of codec functions and exposes it through one C-linkage function. Each
// entry wraps one codec function, passes its result on and turns only std::bad_alloc into the
// failure made here.
Failure<std::string> out_of_memory() { return fail(std::string("out of memory")); }

template <ImagesLibrary::Decoder Decode>
Result<PixelBuffer, std::string> guarded_decode(std::span<const uint8_t> bytes) {
    try {
        return Decode(bytes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

template <ImagesLibrary::Encoder Encode>
Result<PictureVector<uint8_t>, std::string> guarded_encode(const PixelBuffer& image) {
    try {
        return Encode(image);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// Success may still hold nullopt, for a TIFF without a readable size. read_tiff_size copies the
// whole file, so even this query can run out of memory.
Result<std::optional<ImageSize>, std::string> guarded_tiff_size(std::span<const uint8_t> bytes) {
    try {
        return codecs::read_tiff_size(bytes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// Filled by position: two decoders swapped here would still compile, since their types match, and
// send pictures to the wrong codec.
const ImagesLibrary kImagesLibrary{
    guarded_decode<codecs::decode_png>,  guarded_decode<codecs::decode_jpeg>, guarded_decode<codecs::decode_gif>,
    guarded_decode<codecs::decode_webp>, guarded_decode<codecs::decode_tiff>, guarded_encode<codecs::encode_png>,
    guarded_encode<codecs::encode_jpeg>, guarded_encode<codecs::encode_gif>,  guarded_encode<codecs::encode_webp>,
    guarded_encode<codecs::encode_tiff>, guarded_tiff_size,
};

}  // namespace
}  // namespace zorv

// The type is erased, so the caller must cast back to const ImagesLibrary*.
extern "C" const void* zorv_lazy_images() { return &zorv::kImagesLibrary; }
