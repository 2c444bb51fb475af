// Image and font assets: the format by its signature, its header read by
// that format's own reader, the picture's size, and the font's first face
// parsed by the engine that lays out text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <openexr.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <array>
#include <climits>
#include <cstring>

#include "images/image_headers.hpp"
#include "interpreter/native_functions/pdf/records.hpp"
#include "lazy_libraries/images_library.hpp"

namespace zorv {
namespace {

// Accepts or refuses the images and fonts handed to a PDF render before they are used. An image
// passes a byte limit, is recognised by its leading bytes, and has its size read by the reader for
// that format; the size must then fit the side limit. A font passes its own byte limits and a
// signature test, then has to open in FreeType. The limits are also spelled out in the error
// texts, so both must change together.
constexpr size_t kMaxImageBytes = 5242880;
constexpr uint32_t kMaxImageSide = 4096;
constexpr size_t kMinFontBytes = 12;
constexpr size_t kMaxFontBytes = 4194304;

enum class ImageFormat : uint8_t { Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };

bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view signature) {
    // The length test comes first, so memcmp never reads past the end of short input.
    return bytes.size() >= at + signature.size() &&
           std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

// The published signatures, in table order: the first match wins.
std::optional<ImageFormat> recognise_image(std::span<const uint8_t> b) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal. Several signatures contain zero bytes,
    // and a plain C string would end at the first one.
    if (starts_with(b, 0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (starts_with(b, 0, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
    if (starts_with(b, 0, "GIF89a"sv) || starts_with(b, 0, "GIF87a"sv)) return ImageFormat::Gif;
    // Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file, so they are skipped.
    if (starts_with(b, 0, "RIFF"sv) && starts_with(b, 8, "WEBP"sv)) return ImageFormat::Webp;
    // TIFF exists in both byte orders: MM marks big-endian files and II little-endian ones.
    if (starts_with(b, 0, "MM\0\x2a"sv) || starts_with(b, 0, "II\x2a\0"sv)) return ImageFormat::Tiff;
    if (starts_with(b, 0, "DDS "sv)) return ImageFormat::Dds;
    if (starts_with(b, 0, "BM"sv)) return ImageFormat::Bmp;
    if (starts_with(b, 0, "\0\0\x01\0"sv)) return ImageFormat::Ico;
    if (starts_with(b, 0, "#?RADIANCE"sv)) return ImageFormat::Hdr;
    // The first four bytes are a box length. Only its upper two are required to be zero; the lower
    // two may hold anything.
    if (starts_with(b, 0, "\0\0"sv) && starts_with(b, 4, "ftypavif"sv)) return ImageFormat::Avif;
    if (starts_with(b, 0, "\x76\x2f\x31\x01"sv)) return ImageFormat::Exr;
    if (starts_with(b, 0, "qoif"sv)) return ImageFormat::Qoi;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return ImageFormat::Pnm;
    if (starts_with(b, 0, "farbfeld"sv)) return ImageFormat::Farbfeld;
    return std::nullopt;
}

std::optional<ImageSize> read_stb_size(std::span<const uint8_t> bytes) {
    int width = 0, height = 0, channels = 0;
    // Reads the header without decoding pixels. The cast to int cannot overflow, because
    // check_pdf_image_asset has already capped the input at 5242880 bytes.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) != 1) {
        return std::nullopt;
    }
    // Refused before the casts, which would turn a negative side into a huge unsigned one. Zero
    // passes here and is caught by the range check in check_pdf_image_asset.
    if (width < 0 || height < 0) return std::nullopt;
    return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

std::optional<ImageSize> read_webp_size(std::span<const uint8_t> bytes) {
    int width = 0, height = 0;
    if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0 || width < 0 || height < 0) return std::nullopt;
    return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Serves the EXR library's reads from memory. A read that crosses the end is shortened: with 100
// bytes in all, a request for 64 at offset 90 copies 10 and returns 10. At or past the end it
// returns 0.
int64_t exr_read_memory(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                        exr_stream_error_func_ptr_t) {
    auto* bytes = static_cast<std::span<const uint8_t>*>(user);
    // Has to precede the subtraction below, which would wrap around for an offset beyond the end.
    if (offset >= bytes->size()) return 0;
    uint64_t count = std::min<uint64_t>(size, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, count);
    return static_cast<int64_t>(count);
}

int64_t exr_memory_size(exr_const_context_t, void* user) {
    return static_cast<int64_t>(static_cast<std::span<const uint8_t>*>(user)->size());
}

// Drops the library's messages; failures are noticed through the result codes alone.
void exr_discard_message(exr_const_context_t, exr_result_t, const char*) {}

// The data window of the first part.
std::optional<ImageSize> read_exr_size(std::span<const uint8_t> bytes) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    // The callbacks receive a pointer to this function's own parameter, so the context must be
    // finished before the function returns.
    init.user_data = &bytes;
    init.read_fn = exr_read_memory;
    init.size_fn = exr_memory_size;
    init.error_handler_fn = exr_discard_message;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    exr_context_t context = nullptr;
    // The name is only a label here, since the bytes come from read_fn.
    if (exr_start_read(&context, "asset", &init) != EXR_ERR_SUCCESS) {
        exr_finish(&context);
        return std::nullopt;
    }
    exr_attr_box2i_t window{};
    bool known = exr_get_data_window(context, 0, &window) == EXR_ERR_SUCCESS;
    exr_finish(&context);
    // Both corners belong to the window, hence the added 1: from 0 to 99 is 100 pixels. Widening
    // to 64 bits first keeps extreme corners from overflowing.
    int64_t width = int64_t{window.max.x} - window.min.x + 1;
    int64_t height = int64_t{window.max.y} - window.min.y + 1;
    // `known` matters because the zeroed window alone would count as a picture of 1 by 1.
    if (!known || width < 0 || height < 0 || width > UINT32_MAX || height > UINT32_MAX) return std::nullopt;
    return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// The header reader of a recognised format; AVIF has none. TIFF's is the
// codec's, in the images library, which may fail to load.
Result<std::optional<ImageSize>, std::string> read_image_size(ImageFormat format, std::span<const uint8_t> bytes) {
    // Two kinds of failure stay apart: an error means the images library did not load, while an
    // empty size means the header could not be read.
    switch (format) {
        case ImageFormat::Png:
        case ImageFormat::Jpeg:
        case ImageFormat::Gif:
        case ImageFormat::Bmp:
        case ImageFormat::Hdr: return read_stb_size(bytes);
        // The binary grey and colour kinds, P5 and P6, go to stb_image and the other kinds to
        // read_pnm_size. Reading bytes[1] relies on recognise_image having seen two bytes.
        case ImageFormat::Pnm: return bytes[1] == '5' || bytes[1] == '6' ? read_stb_size(bytes) : read_pnm_size(bytes);
        case ImageFormat::Webp: return read_webp_size(bytes);
        case ImageFormat::Tiff: {
            auto images = images_library();
            if (!images) return fail(std::move(images).error());
            return (*images)->read_tiff_size(bytes);
        }
        case ImageFormat::Exr: return read_exr_size(bytes);
        case ImageFormat::Dds: return read_dds_size(bytes);
        case ImageFormat::Ico: return read_ico_size(bytes);
        case ImageFormat::Qoi: return read_qoi_size(bytes);
        case ImageFormat::Farbfeld: return read_farbfeld_size(bytes);
        case ImageFormat::Avif: return std::optional<ImageSize>{};
    }
    return std::optional<ImageSize>{};
}

// The formats the layout decodes through the images library.
bool decoded_by_codecs(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
        case ImageFormat::Jpeg:
        case ImageFormat::Gif:
        case ImageFormat::Webp:
        case ImageFormat::Tiff: return true;
        default: return false;
    }
}

// A private engine instance per check, so checks on several threads share
// no FreeType state.
bool freetype_reads_first_face(std::span<const uint8_t> bytes) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so the bytes must stay in place until the face is
    // released. Index 0 picks the first face.
    bool ok = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    // The face is released before the library that owns it.
    if (ok) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

}  // namespace

Status<std::string> check_pdf_image_asset(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxImageBytes) {
        return fail(std::string("pdf image assets must be 1..5242880 bytes"));
    }
    std::optional<ImageFormat> format = recognise_image(bytes);
    // Without the codecs the picture could not be drawn: refused here, not
    // dropped from the page.
    if (format && decoded_by_codecs(*format)) {
        if (auto images = images_library(); !images) return fail(std::move(images).error());
    }
    // An unrecognised format becomes an empty size, so it ends in the same malformed message as an
    // unreadable header.
    auto read = format ? read_image_size(*format, bytes) : std::optional<ImageSize>{};
    if (!read) return fail(std::move(read).error());
    if (!*read) return fail(std::string("pdf image asset is malformed"));
    const ImageSize& size = **read;
    // Both ends are allowed: 4096 by 4096 passes, while 4097 by 1 or a side of 0 is refused.
    if (size.width < 1 || size.width > kMaxImageSide || size.height < 1 || size.height > kMaxImageSide) {
        return fail(std::string("pdf image dimensions must be between 1 and 4096 pixels"));
    }
    return Unit{};
}

Status<std::string> check_pdf_font_asset(std::span<const uint8_t> bytes) {
    if (bytes.size() < kMinFontBytes || bytes.size() > kMaxFontBytes) {
        return fail(std::string("pdf font assets must be 12..4194304 bytes"));
    }
    using namespace std::string_view_literals;
    // Font collections begin with a different tag, ttcf, and so are refused here before FreeType
    // sees them.
    if (!starts_with(bytes, 0, "OTTO"sv) && !starts_with(bytes, 0, "\0\x01\0\0"sv)) {
        return fail(std::string("pdf font asset must be a single OpenType or TrueType font"));
    }
    // The signature covers only four bytes; this shows that the engine can open the rest as a
    // face.
    if (!freetype_reads_first_face(bytes)) return fail(std::string("pdf font asset is malformed or unsupported"));
    return Unit{};
}

}  // namespace zorv
