/*
 * Tests freeze_screen, which takes a desktop point, finds the monitor holding it, and returns that
 * monitor's picture with the point's position measured from the monitor's top-left. A fake screen
 * with two offset monitors of different sizes checks the mapping at their edges. Failure cases
 * check that points on no monitor are named with their coordinates, and that listing and grab
 * errors come back unchanged.
 */
#include "capture/frozen_screen.h"

#include <gtest/gtest.h>

#include "capture_fixtures.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::FakeScreen;

// Two monitors side by side with the primary on the right, the left one taller.
FakeScreen two_monitors() {
  FakeScreen screen;
  // The right monitor covers x 40 to 89 and y 10 to 39, while the left one covers x 0 to 39 and y
  // 0 to 59.
  screen.monitors =
      std::vector<Monitor>{{"left", 0, 0, 40, 60, false}, {"right", 40, 10, 50, 30, true}};
  screen.monitor_images["left"] = coordinate_pattern(40, 60);
  screen.monitor_images["right"] = coordinate_pattern(50, 30);
  return screen;
}

TEST(FreezeScreen, TakesTheMonitorThatHoldsThePointAndWhereThePointLiesOnIt) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    const char* monitor;
    std::uint32_t origin_x, origin_y;
  };
  // Example: 45,13 minus the primary's origin 40,10 gives 5,3. The point 39,10 falls on the left
  // monitor, whose origin is 0,0, so it stays 39,10.
  const Case cases[] = {
      {"the primary's top-left", 40, 10, "right", 0, 0},
      {"inside the primary", 45, 13, "right", 5, 3},
      {"the primary's last pixel", 89, 39, "right", 49, 29},
      {"the desktop's origin", 0, 0, "left", 0, 0},
      {"left of the primary's edge", 39, 10, "left", 39, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen = two_monitors();
    auto frozen = freeze_screen(screen, c.x, c.y);
    ASSERT_TRUE(frozen) << frozen.error();
    EXPECT_EQ(frozen->image.pixels, screen.monitor_images[c.monitor].pixels);
    EXPECT_EQ(frozen->origin_x, c.origin_x);
    EXPECT_EQ(frozen->origin_y, c.origin_y);
  }
}

TEST(FreezeScreen, FailsWithTheCauseWhenNoPictureCanBeTaken) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::expected<std::vector<Monitor>, std::string> monitors;
    std::string capture_error;
    const char* error;
  };
  // 60,5 is within the primary's columns but above its top row at y 10, and right of the left
  // monitor's last column 39, so no monitor holds it. 90 is one column past the primary's last.
  const Case cases[] = {
      {"above the primary, on no monitor", 60, 5, two_monitors().monitors, "",
       "no monitor holds the point 60,5"},
      {"past the right edge", 90, 10, two_monitors().monitors, "",
       "no monitor holds the point 90,10"},
      {"left of the desktop", -1, 0, two_monitors().monitors, "",
       "no monitor holds the point -1,0"},
      {"listing fails", 0, 0, std::unexpected("RandR went away"), "", "RandR went away"},
      {"grab fails", 0, 0, two_monitors().monitors, "BadMatch", "BadMatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen = two_monitors();
    screen.monitors = c.monitors;
    // An empty capture error lets the grab succeed, so the first three cases can fail only on the
    // point's position.
    screen.monitor_capture_error = c.capture_error;
    auto frozen = freeze_screen(screen, c.x, c.y);
    ASSERT_FALSE(frozen);
    EXPECT_EQ(frozen.error(), c.error);
  }
}

}  // namespace
}  // namespace vantrel
