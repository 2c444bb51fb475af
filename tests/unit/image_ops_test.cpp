// Pixel arithmetic on tiny buffers with values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "images/image_ops.hpp"

namespace zorv {
namespace {

using Samples = PictureVector<uint16_t>;

// Samples run row by row from the top left, and there must be width * height of them. The depth
// only labels them; they are stored in 16 bits at 8-bit depth too.
PixelBuffer gray(uint32_t width, uint32_t height, Samples samples, uint8_t depth = 8) {
    PixelBuffer image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.depth = depth;
    image.samples = std::move(samples);
    return image;
}

// Samples are interleaved, four for each pixel with alpha last.
PixelBuffer rgba(uint32_t width, uint32_t height, Samples samples) {
    PixelBuffer image = gray(width, height, std::move(samples));
    image.channels = 4;
    return image;
}

TEST(ImageOps, ResizeToTheSameSizeKeepsEverySample) {
    PixelBuffer image = gray(4, 1, {0, 100, 200, 255});
    ImageResult out = resize_lanczos3(image, 4, 1);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->samples, image.samples);
}

// The new pixel lies midway between the two old ones, so both weigh the same: (0 + 200) / 2 = 100.
TEST(ImageOps, HalvingTwoPixelsAveragesThem) {
    ImageResult out = resize_lanczos3(gray(2, 1, {0, 200}), 1, 1);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->samples, Samples{100});
}

// The filter has negative lobes, so its weights must be scaled to add up to one, also at the edges
// where part of the filter falls outside. Otherwise some of the 7 * 5 = 35 samples would drift
// from 77.
TEST(ImageOps, ResizeKeepsAFlatPictureFlat) {
    ImageResult out = resize_lanczos3(gray(3, 3, Samples(9, 77)), 7, 5);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->width, 7u);
    EXPECT_EQ(out->height, 5u);
    EXPECT_EQ(out->samples, Samples(35, 77));
}

TEST(ImageOps, ResizeBeyondTheLimitFailsWithoutAllocating) {
    EXPECT_FALSE(resize_lanczos3(gray(1, 1, {1}), 1u << 20, 1u << 20).ok());
}

// The smaller of the two scales wins: 400x200 gives min(0.25, 0.5), so 100x50. A smaller picture
// is enlarged, as 4x3 shows. 1000x1 scales to a height of 0.01, which is raised to 1 so that no
// side vanishes.
TEST(ImageOps, FitKeepsTheAspectRatio) {
    EXPECT_EQ(fit_within(400, 200, 100, 100), std::make_pair(100u, 50u));
    EXPECT_EQ(fit_within(4, 3, 100, 100), std::make_pair(100u, 75u));
    EXPECT_EQ(fit_within(1000, 1, 10, 10), std::make_pair(10u, 1u));
}

TEST(ImageOps, BlurSpreadsAPointSymmetricallyAndKeepsItsWeight) {
    ImageResult out = blur_image(gray(5, 1, {0, 0, 250, 0, 0}), 1.0f);
    ASSERT_TRUE(out.ok());
    const Samples& s = out->samples;
    EXPECT_EQ(s[1], s[3]);
    EXPECT_EQ(s[0], s[4]);
    EXPECT_GT(s[2], s[1]);
    EXPECT_GT(s[1], s[0]);
    int total = s[0] + s[1] + s[2] + s[3] + s[4];
    // Each of the five samples can be off by half after rounding, 2.5 together, hence the
    // tolerance of 3.
    EXPECT_NEAR(total, 250, 3);
}

TEST(ImageOps, BlurWithoutSigmaCopies) {
    PixelBuffer image = gray(3, 1, {1, 2, 3});
    EXPECT_EQ(blur_image(image, 0.0f)->samples, image.samples);
    EXPECT_EQ(blur_image(image, -1.0f)->samples, image.samples);
}

// The second argument counts quarter turns. Clockwise, the left column, read from the bottom,
// becomes the top row: 1 2 / 3 4 turns into 3 1 / 4 2.
TEST(ImageOps, RotationsAreClockwise) {
    PixelBuffer image = gray(2, 1, {10, 20});
    ImageResult quarter = rotate_image(image, 1);
    EXPECT_EQ(quarter->width, 1u);
    EXPECT_EQ(quarter->height, 2u);
    EXPECT_EQ(quarter->samples, (Samples{10, 20}));
    EXPECT_EQ(rotate_image(image, 2)->samples, (Samples{20, 10}));
    EXPECT_EQ(rotate_image(image, 3)->samples, (Samples{20, 10}));
    PixelBuffer square = gray(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(rotate_image(square, 1)->samples, (Samples{3, 1, 4, 2}));
    EXPECT_EQ(rotate_image(square, 3)->samples, (Samples{2, 4, 1, 3}));
}

// True swaps left and right, false swaps top and bottom.
TEST(ImageOps, FlipsMirrorOneAxis) {
    PixelBuffer square = gray(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(flip_image(square, true)->samples, (Samples{2, 1, 4, 3}));
    EXPECT_EQ(flip_image(square, false)->samples, (Samples{3, 4, 1, 2}));
}

TEST(ImageOps, CropIsLimitedToThePicture) {
    PixelBuffer image = gray(4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // From column 2, row 2 of a 4x3 picture, two columns and one row remain, starting at sample 2
    // * 4 + 2 = 10. A start outside the picture gives an empty result.
    ImageResult out = crop_image(image, 2, 2, 1000, 1000);
    EXPECT_EQ(out->width, 2u);
    EXPECT_EQ(out->height, 1u);
    EXPECT_EQ(out->samples, (Samples{10, 11}));
    EXPECT_EQ(crop_image(image, 9, 9, 2, 2)->samples.size(), 0u);
}

// Four channels become two, luma and then alpha: pure red with alpha 10 turns into 54, 10.
TEST(ImageOps, GrayscaleUsesIntegerLumaAndKeepsAlpha) {
    ImageResult out = grayscale_image(rgba(3, 1, {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30}));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->channels, 2);
    EXPECT_EQ(out->samples, (Samples{54, 10, 182, 20, 18, 30}));
}

TEST(ImageOps, BrightnessIsLimitedToTheSampleRangeAndSparesAlpha) {
    ImageResult up = brighten_image(rgba(1, 1, {10, 220, 250, 100}), 50);
    EXPECT_EQ(up->samples, (Samples{60, 255, 255, 100}));
    ImageResult down = brighten_image(rgba(1, 1, {10, 220, 250, 100}), -50);
    EXPECT_EQ(down->samples, (Samples{0, 170, 200, 100}));
    // The upper limit follows the depth, so a 16-bit sample stops at 65535 and not at 255.
    ImageResult deep = brighten_image(gray(1, 1, {65500}, 16), 50);
    EXPECT_EQ(deep->samples, Samples{65535});
}

TEST(ImageOps, ContrastScalesDistanceFromMidGray) {
    Samples all(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<uint16_t>(v);
    // Contrast 0 gives factor 1, which must return all 256 values without rounding drift.
    EXPECT_EQ(contrast_image(gray(256, 1, all), 0.0f)->samples, all);
    // Factor ((100 + 100) / 100)^2 = 4: 140 -> ((140/255 - 0.5) * 4 + 0.5) * 255 = 177.5 -> 178.
    EXPECT_EQ(contrast_image(gray(3, 1, {140, 191, 10}), 100.0f)->samples, (Samples{178, 255, 0}));
    // Factor 0 flattens to mid-gray.
    EXPECT_EQ(contrast_image(gray(2, 1, {0, 255}), -100.0f)->samples, (Samples{128, 128}));
}

TEST(ImageBuffer, RefusesPicturesBeyondTheLimit) {
    EXPECT_FALSE(allocate_pixels(100000, 100000, 4, 8).ok());
    EXPECT_FALSE(allocate_pixels(uint64_t{1} << 40, 1, 1, 8).ok());
    EXPECT_TRUE(allocate_pixels(16, 16, 4, 16).ok());
}

// A full 16-bit gray reads as 255 in each colour, with opaque alpha because the buffer has none.
// Writing goes the other way: red is stored as its luma, 54, and its alpha of 7 is dropped.
TEST(ImageBuffer, PixelReadsConvertEveryLayoutToRgba8) {
    uint8_t px[4];
    PixelBuffer deep = gray(1, 1, {65535}, 16);
    deep.channels = 1;
    read_rgba8(deep, 0, 0, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{255, 255, 255, 255}));
    PixelBuffer g = gray(1, 1, {0});
    const uint8_t red[4] = {255, 0, 0, 7};
    write_rgba8(g, 0, 0, red);
    EXPECT_EQ(g.samples[0], 54);
}

}  // namespace
}  // namespace zorv
