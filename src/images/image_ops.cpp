// The geometric and tonal operations. Alpha is carried through untouched
// except by the resamplers, which filter it like any other channel.
#include "images/image_ops.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorv {

namespace {

// Only the sample depth is taken from the image; size and channel count come from the caller. A
// refused allocation comes back as the error, so callers test the result before writing.
ImageResult same_shape(const PixelBuffer& image, uint64_t width, uint64_t height, uint8_t channels) {
    return allocate_pixels(width, height, channels, image.depth);
}

uint8_t colour_channels(const PixelBuffer& image) { return image.is_color() ? 3 : 1; }

// The negated test also sends NaN to 0. The last cast drops the fraction, so callers round first.
uint16_t clamp_sample(double value, uint32_t max) {
    if (!(value > 0)) return 0;
    if (value >= max) return static_cast<uint16_t>(max);
    return static_cast<uint16_t>(value);
}

// The windowed sinc, nonzero only within three samples of the centre. At zero the formula would be
// 0 / 0, so its limit of 1 is returned directly.
double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The weights of one output position along an axis of `from` samples.
struct Taps {
    // Weight k applies to source sample first + k.
    size_t first = 0;
    std::vector<double> weights;
};

// Needs a nonzero `to`, since the ratio divides by it. Going from 100 to 50, the ratio is 2 and
// the support 6. Output 10 is centred at 21 and takes samples 15 up to but not including 27,
// twelve in all.
std::vector<Taps> lanczos_taps(uint32_t from, uint32_t to) {
    std::vector<Taps> all(to);
    double ratio = static_cast<double>(from) / to;
    double scale = std::max(ratio, 1.0);  // downscaling widens the filter
    double support = 3.0 * scale;
    for (uint32_t i = 0; i < to; ++i) {
        // Pixel centres lie at half positions, so both grids line up at their outer edges and the
        // picture does not shift.
        double center = (i + 0.5) * ratio;
        int64_t left = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
        int64_t right = std::min<int64_t>(from, static_cast<int64_t>(std::ceil(center + support)));
        Taps& taps = all[i];
        taps.first = static_cast<size_t>(left);
        double sum = 0;
        for (int64_t k = left; k < right; ++k) {
            double w = lanczos3((k + 0.5 - center) / scale);
            taps.weights.push_back(w);
            sum += w;
        }
        // Near the borders the window is cut short. Dividing by the sum brings the weights back to
        // a total of 1, so a flat area keeps its value right up to the edge.
        if (sum != 0) {
            for (double& w : taps.weights) w /= sum;
        }
    }
    return all;
}

// A separable filter: rows through `across`, then columns through `down`,
// in floating point, rounded and limited once at the end.
ImageResult separable(const PixelBuffer& image, uint32_t width, uint32_t height, const std::vector<Taps>& across,
                      const std::vector<Taps>& down) {
    // The output is allocated first, so a target beyond the limits is refused before any filtering
    // work.
    ImageResult out = same_shape(image, width, height, image.channels);
    if (!out) return out;
    const size_t ch = image.channels;
    // The row pass holds target width x source height samples.
    if (uint64_t{width} * image.height > kMaxImageSamples / ch) {
        return fail("resizing to " + std::to_string(width) + "x" + std::to_string(height) +
                    " needs more memory than the image limits allow");
    }
    // Resizing 400x300 to 100x50 makes this buffer 100x300. The row pass adds into it, so its
    // elements must start at zero. Doubles keep the negative and overshooting values that the
    // filter produces, which the column pass still needs.
    PictureVector<double> middle(static_cast<size_t>(width) * image.height * ch);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Taps& taps = across[x];
            double* dst = middle.data() + (static_cast<size_t>(y) * width + x) * ch;
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const uint16_t* src = image.samples.data() + image.index(static_cast<uint32_t>(taps.first + k), y);
                for (size_t c = 0; c < ch; ++c) dst[c] += taps.weights[k] * src[c];
            }
        }
    }
    const uint32_t max = image.max_sample();
    for (uint32_t y = 0; y < height; ++y) {
        const Taps& taps = down[y];
        for (uint32_t x = 0; x < width; ++x) {
            // Room for four channels, the most this pass can handle.
            double sums[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const double* src = middle.data() + ((taps.first + k) * width + x) * ch;
                for (size_t c = 0; c < ch; ++c) sums[c] += taps.weights[k] * src[c];
            }
            uint16_t* dst = out->samples.data() + out->index(x, y);
            // The filter's negative lobes can push a sum below 0 or above the maximum near sharp
            // edges, hence the limit here.
            for (size_t c = 0; c < ch; ++c) dst[c] = clamp_sample(std::round(sums[c]), max);
        }
    }
    return out;
}

// One pass of a symmetric kernel along x (step 1) or y, the border sample
// repeated past the edges.
void convolve_axis(const PictureVector<double>& in, PictureVector<double>& out, uint32_t width, uint32_t height,
                   size_t ch, bool along_x, const std::vector<double>& kernel) {
    // The kernel length must be odd, with its middle weight at index radius. `in` and `out` must
    // be different buffers, because later pixels still read the neighbours of those already
    // written.
    const int64_t radius = static_cast<int64_t>(kernel.size() / 2);
    const int64_t length = along_x ? width : height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double sums[4] = {0, 0, 0, 0};
            int64_t at = along_x ? x : y;
            for (int64_t k = -radius; k <= radius; ++k) {
                // At position 0 with radius 2 the indices -2 and -1 both become 0. The length must
                // be at least 1 for the range to be valid.
                int64_t i = std::clamp<int64_t>(at + k, 0, length - 1);
                size_t from = along_x ? (static_cast<size_t>(y) * width + i) * ch
                                      : (static_cast<size_t>(i) * width + x) * ch;
                double w = kernel[k + radius];
                for (size_t c = 0; c < ch; ++c) sums[c] += w * in[from + c];
            }
            double* dst = out.data() + (static_cast<size_t>(y) * width + x) * ch;
            for (size_t c = 0; c < ch; ++c) dst[c] = sums[c];
        }
    }
}

// Normalised Gaussian weights out to three sigmas, no wider than the picture.
std::vector<double> gaussian_kernel(float sigma, uint32_t longest_side) {
    double s = sigma;
    // Sigma 2.5 gives ceil(7.5) = 8, so 17 weights. With sigma 50 and a longest side of 20 the
    // radius is held to 20, which bounds the work per pixel.
    int64_t radius = std::min<int64_t>(static_cast<int64_t>(std::ceil(3.0 * s)), longest_side);
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    // Stores each weight and adds it to the sum in one step; the division below makes them total
    // 1, so the blur keeps overall brightness.
    for (int64_t k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-(k * k) / (2.0 * s * s));
    for (double& w : kernel) w /= sum;
    return kernel;
}

// Applies f(sample, max) to every colour sample, alpha copied.
template <typename F>
ImageResult map_colour(const PixelBuffer& image, F f) {
    ImageResult out = same_shape(image, image.width, image.height, image.channels);
    if (!out) return out;
    const uint8_t colours = colour_channels(image);
    const uint32_t max = image.max_sample();
    // Steps one pixel at a time through the interleaved samples. Alpha sits right after the colour
    // samples, at offset 1 for gray and 3 for colour.
    for (size_t i = 0; i < image.samples.size(); i += image.channels) {
        for (uint8_t c = 0; c < colours; ++c) out->samples[i + c] = f(image.samples[i + c], max);
        if (image.has_alpha()) out->samples[i + colours] = image.samples[i + colours];
    }
    return out;
}

}  // namespace

ImageResult resize_lanczos3(const PixelBuffer& image, uint32_t width, uint32_t height) {
    // An empty source has nothing to sample and an empty target would divide by zero in the taps,
    // so neither reaches the filter.
    if (width == 0 || height == 0 || image.width == 0 || image.height == 0) {
        return same_shape(image, width, height, image.channels);
    }
    // Checked before the filter taps, which grow with the target size.
    if (Status<std::string> fits = check_pixel_limit(width, height, image.channels); !fits) return fail(fits.error());
    return separable(image, width, height, lanczos_taps(image.width, width), lanczos_taps(image.height, height));
}

// Uses the smaller of the two ratios, so both sides fit and the proportions hold. 4000x3000 in an
// 800x800 box has ratios 0.2 and 0.267 and becomes 800x600. A picture smaller than the box is
// enlarged. One with an empty side has no proportions, so the box itself is returned.
std::pair<uint32_t, uint32_t> fit_within(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height) {
    if (width == 0 || height == 0) return {box_width, box_height};
    double ratio = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    auto scaled = [&](uint32_t side) {
        double v = std::round(side * ratio);
        // A thin picture keeps at least one pixel: 1000x2 in 100x100 scales the height to 0.2,
        // which rounds to 0 and is raised to 1.
        return static_cast<uint32_t>(std::clamp(v, 1.0, 4294967295.0));
    };
    return {scaled(width), scaled(height)};
}

ImageResult crop_image(const PixelBuffer& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // The corner is limited before the size, so the subtractions below cannot wrap. In a picture
    // 100 wide, x 90 with width 50 leaves 10, and x 120 becomes 100 with width 0, an empty result
    // rather than an error.
    x = std::min(x, image.width);
    y = std::min(y, image.height);
    width = std::min(width, image.width - x);
    height = std::min(height, image.height - y);
    ImageResult out = same_shape(image, width, height, image.channels);
    if (!out) return out;
    for (uint32_t row = 0; row < height; ++row) {
        // Rows are contiguous, so each is copied whole.
        auto from = image.samples.begin() + static_cast<ptrdiff_t>(image.index(x, y + row));
        std::copy(from, from + static_cast<ptrdiff_t>(width) * image.channels,
                  out->samples.begin() + static_cast<ptrdiff_t>(out->index(0, row)));
    }
    return out;
}

// Turns clockwise and expects quarter_turns from 0 to 3; 0 gives a plain copy. Odd turns swap
// width and height.
ImageResult rotate_image(const PixelBuffer& image, int quarter_turns) {
    bool sideways = quarter_turns % 2 == 1;
    ImageResult out = same_shape(image, sideways ? image.height : image.width, sideways ? image.width : image.height,
                                 image.channels);
    if (!out) return out;
    const uint32_t w = image.width, h = image.height;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // In a picture 3 wide and 2 high, the top left pixel goes to (1, 0) after one turn,
            // (2, 1) after two and (0, 2) after three.
            uint32_t tx = x, ty = y;
            if (quarter_turns == 1) tx = h - 1 - y, ty = x;
            if (quarter_turns == 2) tx = w - 1 - x, ty = h - 1 - y;
            if (quarter_turns == 3) tx = y, ty = w - 1 - x;
            std::copy_n(image.samples.begin() + static_cast<ptrdiff_t>(image.index(x, y)), image.channels,
                        out->samples.begin() + static_cast<ptrdiff_t>(out->index(tx, ty)));
        }
    }
    return out;
}

// Horizontal swaps left and right; otherwise top and bottom are swapped. Whole pixels move, so
// alpha stays with its colour.
ImageResult flip_image(const PixelBuffer& image, bool horizontal) {
    ImageResult out = same_shape(image, image.width, image.height, image.channels);
    if (!out) return out;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint32_t tx = horizontal ? image.width - 1 - x : x;
            uint32_t ty = horizontal ? y : image.height - 1 - y;
            std::copy_n(image.samples.begin() + static_cast<ptrdiff_t>(image.index(x, y)), image.channels,
                        out->samples.begin() + static_cast<ptrdiff_t>(out->index(tx, ty)));
        }
    }
    return out;
}

ImageResult blur_image(const PixelBuffer& image, float sigma) {
    // The negated test catches NaN as well as zero and negative sigmas, for which the picture is
    // copied unchanged. Empty pictures must stop here because the convolution needs at least one
    // sample to repeat at the border.
    if (!(sigma > 0) || image.width == 0 || image.height == 0) {
        ImageResult out = same_shape(image, image.width, image.height, image.channels);
        if (out) out->samples = image.samples;
        return out;
    }
    ImageResult out = same_shape(image, image.width, image.height, image.channels);
    if (!out) return out;
    std::vector<double> kernel = gaussian_kernel(sigma, std::max(image.width, image.height));
    // The two buffers take turns as input and output: rows go from a to b, columns from b back to
    // a, so the finished blur is in a. Rounding waits until after both passes to avoid adding
    // error twice.
    PictureVector<double> a(image.samples.begin(), image.samples.end()), b(a.size());
    convolve_axis(a, b, image.width, image.height, image.channels, true, kernel);
    convolve_axis(b, a, image.width, image.height, image.channels, false, kernel);
    for (size_t i = 0; i < a.size(); ++i) out->samples[i] = clamp_sample(std::round(a[i]), image.max_sample());
    return out;
}

ImageResult grayscale_image(const PixelBuffer& image) {
    // Already gray, so the samples are copied as they are, with any alpha.
    if (!image.is_color()) {
        ImageResult out = same_shape(image, image.width, image.height, image.channels);
        if (out) out->samples = image.samples;
        return out;
    }
    uint8_t channels = image.has_alpha() ? 2 : 1;
    ImageResult out = same_shape(image, image.width, image.height, channels);
    if (!out) return out;
    // i and o advance by different steps, since four samples per pixel shrink to two, or three to
    // one.
    for (size_t i = 0, o = 0; i < image.samples.size(); i += image.channels, o += channels) {
        const uint16_t* p = image.samples.data() + i;
        out->samples[o] = static_cast<uint16_t>(luma_of(p[0], p[1], p[2]));
        if (channels == 2) out->samples[o + 1] = p[3];
    }
    return out;
}

// delta is in sample units and is not scaled to the depth, so the same value changes a deeper
// picture less.
ImageResult brighten_image(const PixelBuffer& image, int32_t delta) {
    return map_colour(image, [delta](uint16_t v, uint32_t max) {
        // Summed in 64 bits so an extreme delta cannot overflow. With a maximum of 255, 250 + 20 =
        // 270 is held at 255.
        int64_t sum = static_cast<int64_t>(v) + delta;
        return static_cast<uint16_t>(std::clamp<int64_t>(sum, 0, max));
    });
}

ImageResult contrast_image(const PixelBuffer& image, float c) {
    // The squared factor is 1 for c = 0, leaving samples as they were, and 0 for c = -100, turning
    // every colour sample mid-gray.
    float factor = (100.0f + c) / 100.0f;
    factor *= factor;
    return map_colour(image, [factor](uint16_t v, uint32_t max) {
        float m = static_cast<float>(max);
        // Stretches the distance from the middle of the range. With c = 20 the factor is 1.44, so
        // 200 of 255 lies 0.284 above the middle, moves to 0.409 above it and ends as 232.
        float scaled = ((static_cast<float>(v) / m - 0.5f) * factor + 0.5f) * m;
        return clamp_sample(std::round(scaled), max);
    });
}

}  // namespace zorv
