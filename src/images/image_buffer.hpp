#pragma once
// A decoded picture: 8- or 16-bit samples, one to four channels (gray, gray
// with alpha, RGB, RGBA), rows top to bottom, channels interleaved. Samples
// of both depths are held as 16-bit numbers so every operation has one form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// Picture-sized blocks come from malloc, which answers a request it cannot
// meet with null; the process allocator's operator new aborts instead. The
// failure is thrown here, from our own frame, so the codecs' guards can turn
// it into an error while every other allocation keeps the allocator's ways.
template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) {}
    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = std::malloc(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { std::free(block); }
    friend bool operator==(const PictureAllocator&, const PictureAllocator&) { return true; }
};

// The buffers that grow with a picture's declared size.
template <class T>
using PictureVector = std::vector<T, PictureAllocator<T>>;

struct PixelBuffer {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 4;  // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
    uint8_t depth = 8;     // bits per sample: 8 or 16
    PictureVector<uint16_t> samples;

    bool has_alpha() const { return channels == 2 || channels == 4; }
    bool is_color() const { return channels >= 3; }
    uint32_t max_sample() const { return depth == 16 ? 65535u : 255u; }
    size_t index(uint32_t x, uint32_t y) const {
        return (static_cast<size_t>(y) * width + x) * channels;
    }
};

// The most samples one picture may hold (width x height x channels); a larger
// picture is refused before anything is allocated.
inline constexpr uint64_t kMaxImageSamples = uint64_t{1} << 28;

// Whether a picture of that shape stays within the limit, and why not.
Status<std::string> check_pixel_limit(uint64_t width, uint64_t height, uint8_t channels);

// A zeroed buffer of that shape, or why it cannot be had: too large for the
// limit, or the allocation failed.
Result<PixelBuffer, std::string> allocate_pixels(uint64_t width, uint64_t height, uint8_t channels, uint8_t depth);

// The pixel at (x, y) as 8-bit red, green, blue, alpha.
void read_rgba8(const PixelBuffer& image, uint32_t x, uint32_t y, uint8_t out[4]);
// Stores an 8-bit RGBA pixel in the buffer's own layout (gray takes the luma).
void write_rgba8(PixelBuffer& image, uint32_t x, uint32_t y, const uint8_t rgba[4]);

// The integer luma of one colour, in the samples' own scale.
inline uint32_t luma_of(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint32_t>((2126ull * r + 7152ull * g + 722ull * b) / 10000ull);
}

}  // namespace zorv
