/*
 * Checks that the backdrop surface made from a frozen screen shows, device pixel for device pixel,
 * the part of the frozen picture beneath a window, at scale 1 and 2 and from several origins. Each
 * case paints the surface into an RGB24 image sized in device pixels and compares every pixel with
 * the frozen image's bytes, offset by the origin.
 */
#include "shell/backdrop.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "png_read.h"

namespace vantrel {
namespace {

// Paints the backdrop at the origin of a window of `width` x `height` logical pixels
// at `scale`, as the window's draw handler does, and checks every device pixel
// against the picture beneath the window's top-left.
void expect_lined_up(const FrozenScreen& frozen, int scale, int width, int height) {
  auto backdrop = backdrop_surface(frozen, scale);
  ASSERT_TRUE(backdrop) << backdrop.error();
  cairo_surface_t* window =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * scale, height * scale);
  cairo_surface_set_device_scale(window, scale, scale);
  cairo_t* cr = cairo_create(window);
  // SOURCE copies the backdrop's pixels instead of blending them over the window's blank contents.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, *backdrop, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(window);
  const unsigned char* data = cairo_image_surface_get_data(window);
  const int stride = cairo_image_surface_get_stride(window);
  int wrong = 0;
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) {
      // Rows start every stride bytes, which may exceed the width times four. RGB24 keeps each
      // pixel in a native 32-bit word whose top byte is unused, so the mask drops that byte.
      const auto shown = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff;
      // The frozen picture has four bytes a pixel, row by row. With origin 7,5 in the 64-wide
      // picture, device pixel 0,0 reads from byte (5 * 64 + 7) * 4 = 1308.
      const std::uint8_t* want =
          frozen.image.pixels.data() +
          ((frozen.origin_y + y) * std::size_t{frozen.image.width} + frozen.origin_x + x) * 4;
      const std::uint32_t expected =
          (std::uint32_t{want[0]} << 16) | (std::uint32_t{want[1]} << 8) | want[2];
      // Every mismatch is counted, but only the first three are reported.
      if (shown != expected && wrong++ < 3) {
        ADD_FAILURE() << "device pixel " << x << "," << y << " shows " << std::hex << shown
                      << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  cairo_surface_destroy(window);
  cairo_surface_destroy(*backdrop);
}

TEST(Backdrop, ShowsThePictureBeneathTheWindowPixelForPixel) {
  struct Case {
    const char* name;
    std::uint32_t origin_x, origin_y;
    int scale, width, height;  // the window's, logical
  };
  const Case cases[] = {
      {"over the whole monitor", 0, 0, 1, 64, 48},
      {"over the whole monitor at scale 2", 0, 0, 2, 32, 24},
      {"away from the monitor's top-left", 7, 5, 1, 40, 30},
      {"away from the monitor's top-left at scale 2", 8, 6, 2, 20, 15},
      {"an odd pixel from the top-left at scale 2", 1, 1, 2, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_lined_up(FrozenScreen{testing::coordinate_pattern(64, 48), c.origin_x, c.origin_y},
                    c.scale, c.width, c.height);
  }
}

}  // namespace
}  // namespace vantrel
