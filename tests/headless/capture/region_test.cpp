/*
 * Tests region capture. clamp_region's unsigned clamping is checked on its own first. Then the
 * capture_region command runs against a fake screen, and each PNG answer is decoded and checked
 * for its size and two opposite corners against the source picture. Other tests show that an empty
 * monitor picture fails inside the PNG encoder, and that while a frozen picture is held in the
 * command context, cuts come from it offset by its origin, even if the live screen cannot be read.
 */
#include <gtest/gtest.h>

#include "capture/region.h"
#include "capture_fixtures.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::expect_pixel_from;
using testing::FakeScreen;
using testing::png_answer;
using testing::run;

// The answer is a `width` x `height` PNG whose corners come from `source` at
// (from_x, from_y) and the corner opposite.
void expect_cut_from(const CommandResult& answer, const RgbaImage& source, std::uint32_t width,
                     std::uint32_t height, std::uint32_t from_x, std::uint32_t from_y) {
  auto image = png_answer(answer);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, width);
  ASSERT_EQ(image->height, height);
  expect_pixel_from(*image, 0, 0, source, from_x, from_y);
  // Callers pass only non-zero sizes here, since width - 1 or height - 1 would wrap around for
  // zero.
  expect_pixel_from(*image, width - 1, height - 1, source, from_x + width - 1, from_y + height - 1);
}

TEST(CaptureRegion, ClampsInUnsignedArithmetic) {
  constexpr std::uint32_t max = 0xFFFFFFFF;
  struct Case {
    const char* name;
    Region asked;
    std::uint32_t image_width, image_height;
    Region expected;
  };
  // An origin past an edge moves to the last column or row and keeps one pixel. 1900 + 100 against
  // a width of 1920 leaves 20 columns. A zero width stays zero, and an empty image gives an
  // all-zero region. With every field at 0xFFFFFFFF, x + width would wrap in 32 bits, so the
  // expected results need clamping that does not overflow.
  const Case cases[] = {
      {"inside", {10, 20, 30, 40}, 1920, 1080, {10, 20, 30, 40}},
      {"origin past the right edge", {5000, 10, 200, 5}, 1920, 1080, {1919, 10, 1, 5}},
      {"origin past the bottom edge", {10, 5000, 5, 200}, 1920, 1080, {10, 1079, 5, 1}},
      {"size past the edges", {1900, 1000, 100, 100}, 1920, 1080, {1900, 1000, 20, 80}},
      {"whole image", {0, 0, 1920, 1080}, 1920, 1080, {0, 0, 1920, 1080}},
      {"zero width stays zero", {5, 5, 0, 10}, 1920, 1080, {5, 5, 0, 10}},
      {"empty image", {5, 5, 10, 10}, 0, 0, {0, 0, 0, 0}},
      {"u32 maxima", {max, max, max, max}, 1920, 1080, {1919, 1079, 1, 1}},
      {"u32 maxima on a maximal image", {max, max, max, max}, max, max, {max - 1, max - 1, 1, 1}},
      {"maximal size from the origin", {0, 0, max, max}, max, max, {0, 0, max, max}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_region(c.asked, c.image_width, c.image_height), c.expected) << c.name;
  }
}

TEST(CaptureRegion, CropsTheChosenMonitorOrFailsWithItsText) {
  const RgbaImage monitor = coordinate_pattern(64, 48);
  struct Case {
    const char* name;
    const char* arguments;
    std::uint32_t width, height, from_x, from_y;  // expected size and origin
    const char* error;                            // or the expected failure text
  };
  // Zero sizes are not refused before encoding: the clamp keeps the zero, and the encoder's
  // empty-image text returns behind the PNG encode failed prefix.
  const Case cases[] = {
      {"inside", R"({"x":3,"y":4,"width":10,"height":5})", 10, 5, 3, 4, nullptr},
      {"origin past the right edge gives the last column",
       R"({"x":5000,"y":0,"width":9,"height":2})", 1, 2, 63, 0, nullptr},
      {"origin past the bottom edge gives the last row", R"({"x":1,"y":900,"width":2,"height":9})",
       2, 1, 1, 47, nullptr},
      {"size past the edge is cut", R"({"x":60,"y":40,"width":100,"height":100})", 4, 8, 60, 40,
       nullptr},
      {"u32 maxima", R"({"x":4294967295,"y":4294967295,"width":4294967295,"height":4294967295})", 1,
       1, 63, 47, nullptr},
      {"zero width", R"({"x":1,"y":1,"width":0,"height":5})", 0, 0, 0, 0,
       "PNG encode failed: image is empty (0x5)"},
      {"zero height", R"({"x":1,"y":1,"width":5,"height":0})", 0, 0, 0, 0,
       "PNG encode failed: image is empty (5x0)"},
  };
  FakeScreen screen;
  // One 64x48 monitor at the desktop origin, not flagged primary, which the first-listed rule
  // still chooses.
  screen.monitors = std::vector<Monitor>{{"only", 0, 0, 64, 48, false}};
  screen.monitor_images["only"] = monitor;
  CaptureState state;
  CommandContext context{state, &screen};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResult answer = run(context, "capture_region", c.arguments);
    if (c.error != nullptr) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    expect_cut_from(answer, monitor, c.width, c.height, c.from_x, c.from_y);
  }
}

TEST(CaptureRegion, EmptyMonitorImageFailsInTheEncoder) {
  FakeScreen screen;
  // A listed monitor with an empty picture; both commands reach the encoder, which reports 0x0
  // whatever size was asked for.
  screen.monitors = std::vector<Monitor>{{"blank", 0, 0, 0, 0, true}};
  screen.monitor_images["blank"] = RgbaImage{};
  CaptureState state;
  CommandContext context{state, &screen};
  for (const char* command : {"capture_region", "capture_fullscreen"}) {
    CommandResult answer = run(context, command, R"({"x":0,"y":0,"width":10,"height":10})");
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "PNG encode failed: image is empty (0x0)") << command;
  }
}

// The overlay's picture, taken with its window's top-left at (5, 3) of the primary
// monitor; the screen has changed since and may no longer be readable.
TEST(CaptureRegion, CutsFromThePictureTheOverlayShowsWhileItLives) {
  const RgbaImage shown = coordinate_pattern(64, 48);
  auto frozen = std::make_shared<const FrozenScreen>(FrozenScreen{shown, 5, 3});
  struct Case {
    const char* name;
    const char* arguments;
    std::uint32_t width, height, from_x, from_y;
  };
  // Coordinates are relative to the overlay window, so the source position adds the origin 5,3:
  // 3,4 becomes 8,7. At 50,40 the cut starts at 55,43 and is clamped to 64 - 55 = 9 columns and 48
  // - 43 = 5 rows.
  const Case cases[] = {
      {"from the window's top-left", R"({"x":0,"y":0,"width":10,"height":5})", 10, 5, 5, 3},
      {"inside", R"({"x":3,"y":4,"width":10,"height":5})", 10, 5, 8, 7},
      {"cut at the picture's edge", R"({"x":50,"y":40,"width":100,"height":100})", 9, 5, 55, 43},
      {"origin past the edge gives the last column and row",
       R"({"x":4294967295,"y":4294967295,"width":9,"height":9})", 1, 1, 63, 47},
  };
  FakeScreen screen;
  screen.monitors = std::vector<Monitor>{{"primary", 0, 0, 64, 48, true}};
  // The live monitor gets a picture built with a different third argument, so the final check can
  // tell its pixels from the frozen ones.
  screen.monitor_images["primary"] = coordinate_pattern(64, 48, 128);
  CaptureState state;
  CommandContext context{state, &screen};
  context.frozen_screen = frozen;
  // Every case runs once with the live screen readable and once with its capture failing, and both
  // runs must give the frozen picture's pixels.
  for (const std::string error : {"", "the screen is locked"}) {
    screen.monitor_capture_error = error;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (error.empty() ? "" : ", screen unreadable"));
      expect_cut_from(run(context, "capture_region", c.arguments), shown, c.width, c.height,
                      c.from_x, c.from_y);
    }
  }

  // Once the overlay and its picture are gone, the screen as it is now.
  frozen.reset();
  screen.monitor_capture_error.clear();
  auto image = png_answer(run(context, "capture_region", R"({"x":0,"y":0,"width":4,"height":4})"));
  ASSERT_TRUE(image) << image.error();
  // The top-left pixel now comes from the live monitor at 0,0, not from the frozen picture at 5,3.
  expect_pixel_from(*image, 0, 0, screen.monitor_images["primary"], 0, 0);
}

}  // namespace
}  // namespace vantrel
