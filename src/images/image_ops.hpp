#pragma once
// Pixel operations on decoded pictures. Each returns a new buffer (the
// source is left alone) or, where the result is allocated, why it could
// not be: too large for the sample limit or out of memory.
#include <cstdint>
#include <string>
#include <utility>

#include "images/image_buffer.hpp"
#include "support/result.hpp"

namespace zorv {

using ImageResult = Result<PixelBuffer, std::string>;

// Lanczos (window 3) resampling to exactly width x height.
ImageResult resize_lanczos3(const PixelBuffer& image, uint32_t width, uint32_t height);
// The largest size with the picture's aspect ratio that fits the box.
std::pair<uint32_t, uint32_t> fit_within(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height);
// The rectangle after limiting it to the picture.
ImageResult crop_image(const PixelBuffer& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Clockwise by 90, 180 or 270 degrees.
ImageResult rotate_image(const PixelBuffer& image, int quarter_turns);
ImageResult flip_image(const PixelBuffer& image, bool horizontal);
// Gaussian blur with standard deviation sigma; sigma <= 0 (or NaN) copies.
ImageResult blur_image(const PixelBuffer& image, float sigma);
// Gray (with alpha when there is alpha) by integer luma, same depth.
ImageResult grayscale_image(const PixelBuffer& image);
// Adds delta to every colour sample, limited to the sample range.
ImageResult brighten_image(const PixelBuffer& image, int32_t delta);
// Scales every colour sample's distance from mid-gray by ((100 + c) / 100)^2.
ImageResult contrast_image(const PixelBuffer& image, float c);

}  // namespace zorv
