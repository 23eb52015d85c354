/*
 * Checks encode_png by decoding its output with the separate reader from png_read.h and comparing
 * pixels byte for byte. Pictures mix noise, flat areas and a varying alpha channel across sizes
 * from one pixel up to images large enough for several bands. Every filter, several compression
 * levels and the run-length setting are crossed. Further tests confirm that incompressible noise
 * still round-trips, and that empty images, short buffers and out-of-range levels are refused with
 * fixed texts.
 */
#include "capture/png/png_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "png_read.h"

namespace vantrel {
namespace {

// Flat areas, edges and noise, so every filter meets every kind of neighbourhood.
RgbaImage mixed_picture(std::uint32_t width, std::uint32_t height) {
  RgbaImage image = testing::coordinate_pattern(width, height, 0);
  // A fixed seed gives the same picture on every run, so a failure reproduces.
  std::mt19937 noise(7);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Four bytes per pixel with rows stored one after another, so pixel x,y starts at (y * width
      // + x) * 4. Widening to size_t keeps the product from wrapping in 32 bits.
      std::uint8_t* pixel = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      // Blocks of 17 by 13 pixels on every third diagonal become noise; elsewhere every other
      // 29-pixel-wide strip is set to near-white.
      if ((x / 17 + y / 13) % 3 == 0) {
        for (int c = 0; c < 4; ++c) {
          pixel[c] = static_cast<std::uint8_t>(noise());
        }
      } else if ((x / 29) % 2 == 0) {
        pixel[0] = pixel[1] = pixel[2] = 250;
      }
      // Changing alpha by position keeps the fourth channel from being constant, so an encoder
      // that dropped or rebuilt it would not round-trip.
      pixel[3] = static_cast<std::uint8_t>(pixel[3] ^ (x * 3 + y));
    }
  }
  return image;
}

TEST(PngCodec, EverySettingRoundTripsThroughAnIndependentDecoder) {
  const PngFilter filters[] = {PngFilter::none,    PngFilter::sub,   PngFilter::up,
                               PngFilter::average, PngFilter::paeth, PngFilter::adaptive};
  struct Size {
    std::uint32_t width, height;
  };
  // The last two are large enough to be compressed in several bands at once.
  const Size sizes[] = {{1, 1}, {1, 300}, {300, 1}, {37, 23}, {1500, 700}, {640, 2000}};
  for (const Size size : sizes) {
    const RgbaImage picture = mixed_picture(size.width, size.height);
    for (const PngFilter filter : filters) {
      for (const int level : {0, 1, 6, 9}) {
        for (const bool run_length_only : {false, true}) {
          // Only 1500x700 and 640x2000 exceed 100000 pixels, and only for them are levels 0 and 9
          // left out.
          if (size.width * size.height > 100000 && (level == 9 || level == 0)) {
            continue;  // slow and adds nothing the other levels do not show
          }
          SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " filter " +
                       std::to_string(static_cast<int>(filter)) + " level " +
                       std::to_string(level) + (run_length_only ? " rle" : ""));
          // The settings braces give the level, the filter and the run-length flag, in that order.
          auto png = encode_png(picture, {level, filter, run_length_only});
          ASSERT_TRUE(png) << png.error();
          auto decoded = testing::read_rgba8_png(*png);
          ASSERT_TRUE(decoded) << decoded.error();
          ASSERT_EQ(decoded->width, size.width);
          ASSERT_EQ(decoded->height, size.height);
          ASSERT_EQ(decoded->pixels, picture.pixels);
        }
      }
    }
  }
}

// Noise grows under deflate: every band's output is larger than its input, most of
// all when stored, and must still fit the space each band is given.
TEST(PngCodec, NoiseInSeveralBandsRoundTripsAtEveryLevel) {
  RgbaImage picture = testing::coordinate_pattern(1500, 700, 0);
  std::mt19937 noise(11);
  for (std::uint8_t& byte : picture.pixels) {
    byte = static_cast<std::uint8_t>(noise());
  }
  for (const int level : {0, 1, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto png = encode_png(picture, {level, PngFilter::none, false});
    ASSERT_TRUE(png) << png.error();
    // The file must be larger than the raw pixels, which shows the noise defeated compression at
    // each level tried.
    EXPECT_GT(png->size(), picture.pixels.size());
    auto decoded = testing::read_rgba8_png(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels, picture.pixels);
  }
}

TEST(PngCodec, RefusesWhatCannotBeAnImage) {
  struct Case {
    const char* name;
    RgbaImage image;
    PngSettings settings;
    const char* error;
  };
  // Level 10 is one past the accepted 0 to 9. PixelBuffer(15) is one byte short of the 2 * 2 * 4 =
  // 16 a 2x2 image needs.
  const Case cases[] = {
      {"no width", {0, 5, {}}, {}, "image is empty (0x5)"},
      {"no height", {5, 0, {}}, {}, "image is empty (5x0)"},
      {"short buffer", {2, 2, PixelBuffer(15)}, {}, "pixel buffer does not match 2x2"},
      {"level out of range", {1, 1, PixelBuffer(4)}, {10}, "compression level 10 is not 0-9"},
  };
  for (const Case& c : cases) {
    auto png = encode_png(c.image, c.settings);
    ASSERT_FALSE(png) << c.name;
    EXPECT_EQ(png.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
