// GIF through giflib. Reading takes the first frame, drawn at its offset on
// a transparent canvas of the logical screen's size, as 8-bit RGBA; the
// record loop is walked by hand so every frame's size is checked, and its
// rows read, before the canvas is allocated. Writing keeps up to 256
// colours exactly and quantises beyond that.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "images/image_codec_formats.hpp"

namespace zorv::codecs {

namespace {

struct GifSource {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
};

int gif_read_bytes(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    size_t count = std::min(static_cast<size_t>(length), source->bytes.size() - source->offset);
    if (count == 0) return 0;  // an empty file has no data pointer to copy from
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

int gif_write_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<PictureVector<uint8_t>*>(gif->UserData);
    // A failed allocation must not unwind through giflib: a short write is its error.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

std::string gif_error(std::string_view what, int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF ") + std::string(what) + " error: " + (text ? text : "unknown error");
}

// Closes the decoder on every path out of decode_gif.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int ignored = 0;
        if (gif) DGifCloseFile(gif, &ignored);
    }
};

// The canvas row that the n-th row of a frame's data fills: interlaced
// frames send every eighth row from 0, then from 4, every fourth from 2 and
// every second from 1.
int frame_row(bool interlaced, int n, int height) {
    if (!interlaced) return n;
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows) return kStart[pass] + n * kStep[pass];
        n -= rows;
    }
    return height;
}

// Reads one frame's indices in the order the file sends its rows. The
// buffer grows as rows decode, so a frame that declares more rows than its
// data holds fails after using what the data gave, not what it declared.
bool read_frame(GifFileType* gif, PictureVector<GifPixelType>& indices, int width, int height) {
    for (int n = 0; n < height; ++n) {
        size_t at = indices.size();
        indices.resize(at + static_cast<size_t>(width));
        if (DGifGetLine(gif, indices.data() + at, width) != GIF_OK) return false;
    }
    return true;
}

void draw_frame(PixelBuffer& canvas, GifFileType* gif, const PictureVector<GifPixelType>& indices, int transparent) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* palette = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    for (int n = 0; n < desc.Height; ++n) {
        int y = frame_row(desc.Interlace, n, desc.Height);
        for (int x = 0; x < desc.Width; ++x) {
            int index = indices[static_cast<size_t>(n) * desc.Width + x];
            int cx = desc.Left + x, cy = desc.Top + y;
            if (index == transparent || cx >= static_cast<int>(canvas.width) ||
                cy >= static_cast<int>(canvas.height)) {
                continue;
            }
            uint16_t* p = canvas.samples.data() + canvas.index(cx, cy);
            if (palette && index < palette->ColorCount) {
                const GifColorType& color = palette->Colors[index];
                p[0] = color.Red, p[1] = color.Green, p[2] = color.Blue;
            }
            p[3] = 255;
        }
    }
}

}  // namespace

Result<PixelBuffer, std::string> decode_gif(std::span<const uint8_t> bytes) {
    GifSource source{bytes};
    int error = 0;
    GifCloser closer{DGifOpen(&source, gif_read_bytes, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) return fail(gif_error("decoding", error));
    if (Status<std::string> fits = check_pixel_limit(gif->SWidth, gif->SHeight, 4); !fits) return fail(fits.error());
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return fail(gif_error("decoding", gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail(std::string("GIF decoding error: the file has no frame"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return fail(gif_error("decoding", gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return fail(gif_error("decoding", gif->Error));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return fail(gif_error("decoding", gif->Error));
        int width = gif->Image.Width, height = gif->Image.Height;
        if (Status<std::string> fits = check_pixel_limit(width, height, 1); !fits) return fail(fits.error());
        PictureVector<GifPixelType> indices;
        if (!read_frame(gif, indices, width, height)) return fail(gif_error("decoding", gif->Error));
        // The canvas comes once the frame proved whole.
        Result<PixelBuffer, std::string> canvas = allocate_pixels(gif->SWidth, gif->SHeight, 4, 8);
        if (canvas) draw_frame(*canvas, gif, indices, transparent);
        return canvas;
    }
}

namespace {

// Indices into a palette of at most 256 colours: exact when the picture has
// that few, else quantised. Pixels with alpha below half become the
// transparent index, which is then the palette's last entry.
struct Indexed {
    PictureVector<GifByteType> indices;
    std::vector<GifColorType> colors;
    int transparent = -1;
};

bool index_exactly(const PixelBuffer& rgba, Indexed& out) {
    std::vector<uint32_t> seen;  // 0xRRGGBB, sorted
    bool any_clear = false;
    for (size_t i = 0; i < rgba.samples.size(); i += 4) {
        if (rgba.samples[i + 3] < 128) {
            any_clear = true;
            continue;
        }
        uint32_t key = rgba.samples[i] << 16 | rgba.samples[i + 1] << 8 | rgba.samples[i + 2];
        auto at = std::lower_bound(seen.begin(), seen.end(), key);
        if (at != seen.end() && *at == key) continue;
        if (seen.size() + (any_clear ? 1 : 0) >= 256) return false;
        seen.insert(at, key);
    }
    if (seen.size() + (any_clear ? 1 : 0) > 256) return false;
    for (uint32_t key : seen) {
        out.colors.push_back(GifColorType{static_cast<GifByteType>(key >> 16), static_cast<GifByteType>(key >> 8),
                                          static_cast<GifByteType>(key)});
    }
    if (any_clear) {
        out.transparent = static_cast<int>(out.colors.size());
        out.colors.push_back(GifColorType{0, 0, 0});
    }
    out.indices.reserve(rgba.samples.size() / 4);
    for (size_t i = 0; i < rgba.samples.size(); i += 4) {
        if (rgba.samples[i + 3] < 128) {
            out.indices.push_back(static_cast<GifByteType>(out.transparent));
            continue;
        }
        uint32_t key = rgba.samples[i] << 16 | rgba.samples[i + 1] << 8 | rgba.samples[i + 2];
        out.indices.push_back(static_cast<GifByteType>(std::lower_bound(seen.begin(), seen.end(), key) - seen.begin()));
    }
    return true;
}

bool index_quantised(const PixelBuffer& rgba, Indexed& out) {
    size_t count = rgba.samples.size() / 4;
    PictureVector<GifByteType> red(count), green(count), blue(count);
    bool any_clear = false;
    for (size_t i = 0; i < count; ++i) {
        red[i] = static_cast<GifByteType>(rgba.samples[4 * i]);
        green[i] = static_cast<GifByteType>(rgba.samples[4 * i + 1]);
        blue[i] = static_cast<GifByteType>(rgba.samples[4 * i + 2]);
        any_clear = any_clear || rgba.samples[4 * i + 3] < 128;
    }
    int size = any_clear ? 128 : 256;  // the quantiser takes powers of two only
    out.colors.assign(256, GifColorType{0, 0, 0});
    out.indices.resize(count);
    if (GifQuantizeBuffer(rgba.width, rgba.height, &size, red.data(), green.data(), blue.data(), out.indices.data(),
                          out.colors.data()) != GIF_OK) {
        return false;
    }
    out.colors.resize(static_cast<size_t>(size));
    if (any_clear) {
        out.transparent = size;
        out.colors.push_back(GifColorType{0, 0, 0});
        for (size_t i = 0; i < count; ++i) {
            if (rgba.samples[4 * i + 3] < 128) out.indices[i] = static_cast<GifByteType>(out.transparent);
        }
    }
    return true;
}

}  // namespace

Result<PictureVector<uint8_t>, std::string> encode_gif(const PixelBuffer& image) {
    if (image.width > 65535 || image.height > 65535) {
        return fail(std::string("GIF encoding error: dimensions above 65535 pixels are not supported"));
    }
    PixelBuffer rgba = to_rgb8(image, 4);
    Indexed indexed;
    if (!index_exactly(rgba, indexed) && !index_quantised(rgba, indexed)) {
        return fail(std::string("GIF encoding error: cannot build a palette"));
    }
    int bits = 1;
    while ((1u << bits) < indexed.colors.size()) ++bits;
    indexed.colors.resize(size_t{1} << bits, GifColorType{0, 0, 0});
    ColorMapObject* palette = GifMakeMapObject(1 << bits, indexed.colors.data());
    if (!palette) return fail(std::string("GIF encoding error: out of memory"));
    PictureVector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write_bytes, &error);
    if (!gif) {
        GifFreeMapObject(palette);
        return fail(gif_error("encoding", error));
    }
    if (indexed.transparent >= 0) EGifSetGifVersion(gif, true);  // transparency needs GIF89a
    bool ok = EGifPutScreenDesc(gif, image.width, image.height, bits, 0, palette) == GIF_OK;
    if (ok && indexed.transparent >= 0) {
        GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(indexed.transparent)};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        ok = EGifPutLine(gif, indexed.indices.data() + static_cast<size_t>(y) * image.width, image.width) == GIF_OK;
    }
    int code = gif->Error;
    int close_error = 0;
    if (EGifCloseFile(gif, &close_error) != GIF_OK && ok) {
        ok = false;
        code = close_error;
    }
    GifFreeMapObject(palette);
    if (!ok) return fail(gif_error("encoding", code));
    return out;
}

}  // namespace zorv::codecs
