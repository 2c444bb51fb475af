// Buffer allocation under the size limit, and the 8-bit RGBA view that
// pixel reads and writes use whatever the layout.
#include "images/image_buffer.hpp"

#include <new>

namespace zorv {

// Guards and creates pixel buffers, then converts single pixels between stored samples and 8-bit
// RGBA. The limit check runs before any allocation, and allocate_pixels relies on it for its
// narrowing casts and sample count. Reads and writes find a pixel through the buffer's own index()
// and scale by its depth, without bounds checks, so callers keep x and y inside the picture.
Status<std::string> check_pixel_limit(uint64_t width, uint64_t height, uint8_t channels) {
    // Each factor is checked before multiplying so the product cannot wrap.
    if (width <= kMaxImageSamples && height <= kMaxImageSamples && width * height <= kMaxImageSamples / channels) {
        // With 4 channels the limit is 2^28 / 4 = 67108864 pixels: 8192x8192 just fits, 8193x8192
        // does not.
        return Unit{};
    }
    return fail("image dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                " exceed the image size limit");
}

Result<PixelBuffer, std::string> allocate_pixels(uint64_t width, uint64_t height, uint8_t channels, uint8_t depth) {
    if (Status<std::string> fits = check_pixel_limit(width, height, channels); !fits) return fail(fits.error());
    uint64_t pixels = width * height;
    PixelBuffer image;
    // The check above caps both sides at 2^28, so neither cast loses bits.
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.channels = channels;
    image.depth = depth;
    try {
        image.samples.assign(pixels * channels, 0);
    } catch (const std::bad_alloc&) {
        return fail(std::string("out of memory"));
    }
    return image;
}

namespace {

uint8_t to8(const PixelBuffer& image, uint16_t sample) {
    if (image.depth == 8) return static_cast<uint8_t>(sample);
    // Rounds to nearest and undoes from8 exactly: 257 * 200 = 51400 comes back as 51528 / 257 =
    // 200, and 65535 as 255.
    return static_cast<uint8_t>((sample + 128u) / 257u);
}

uint16_t from8(const PixelBuffer& image, uint8_t sample) {
    return image.depth == 8 ? sample : static_cast<uint16_t>(sample * 257u);
}

}  // namespace

void read_rgba8(const PixelBuffer& image, uint32_t x, uint32_t y, uint8_t out[4]) {
    const uint16_t* p = image.samples.data() + image.index(x, y);
    if (image.is_color()) {
        for (int c = 0; c < 3; ++c) out[c] = to8(image, p[c]);
        out[3] = image.channels == 4 ? to8(image, p[3]) : 255;
    } else {
        // Gray goes into all three colours, so the luma taken by write_rgba8 gives the same gray
        // back.
        out[0] = out[1] = out[2] = to8(image, p[0]);
        out[3] = image.channels == 2 ? to8(image, p[1]) : 255;
    }
}

void write_rgba8(PixelBuffer& image, uint32_t x, uint32_t y, const uint8_t rgba[4]) {
    uint16_t* p = image.samples.data() + image.index(x, y);
    if (image.is_color()) {
        for (int c = 0; c < 3; ++c) p[c] = from8(image, rgba[c]);
        if (image.channels == 4) p[3] = from8(image, rgba[3]);
    } else {
        p[0] = from8(image, static_cast<uint8_t>(luma_of(rgba[0], rgba[1], rgba[2])));
        if (image.channels == 2) p[1] = from8(image, rgba[3]);
    }
}

}  // namespace zorv
