#include "shell_core/window_placement.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// An editor of 900 x 700 logical pixels on the primary monitor of each layout the
// capture stories run on, whatever monitor lies at the desktop's origin.
TEST(WindowPlacement, ACentredWindowLiesOnItsMonitorAtAnyPlaceAndScale) {
  struct Case {
    const char* name;
    MonitorArea monitor;
    WindowPlace place;
  };
  const Case cases[] = {
      {"one monitor", {0, 0, 1920, 1080, 1}, {510, 190}},
      {"primary on the right", {1280, 0, 1920, 1080, 1}, {1790, 190}},
      {"primary below", {0, 720, 1920, 1080, 1}, {510, 910}},
      // 960 x 540 logical: taller than the monitor, the top stays on it.
      {"primary on the right at scale 2", {1280, 0, 1920, 1080, 2}, {670, 0}},
      {"an odd position at scale 2", {1281, 721, 3840, 2160, 2}, {641 + 510, 361 + 190}},
      {"a monitor narrower than the window", {0, 0, 800, 600, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlace place = centred_on(c.monitor, 900, 700);
    EXPECT_EQ(place.x, c.place.x);
    EXPECT_EQ(place.y, c.place.y);
  }
}

// An editor of 900 x 700 logical pixels keeps its size where it fits with its frame,
// and is made to fit where it would not: at scale 2 a 1080p monitor is 960 x 540.
TEST(WindowPlacement, AWindowLargerThanItsMonitorIsMadeToFitWithItsFrame) {
  struct Case {
    const char* name;
    MonitorArea area;
    WindowSize size;
  };
  const Case cases[] = {
      {"1080p", {0, 0, 1920, 1080, 1}, {900, 700}},
      {"4K at scale 2", {0, 0, 3840, 2160, 2}, {900, 700}},
      {"1080p at scale 2", {1280, 0, 1920, 1080, 2}, {900, 492}},
      {"a monitor narrower than the window", {0, 0, 800, 600, 1}, {784, 552}},
      {"just room for it with its frame", {0, 0, 916, 748, 1}, {900, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowSize size = fitted_on(c.area, 900, 700);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
  }
}

// i3 maps a window shown again 2 x 18 pixels from where it was asked; the shift learnt
// once is kept while it holds and forgotten when the manager places a window its own way.
TEST(WindowPlacement, TheManagersShiftIsLearntKeptAndForgotten) {
  struct Case {
    const char* name;
    WindowPlace shift;
    WindowPlace mapped_at;
    WindowPlace next;
  };
  const WindowPlace wanted{790, 522};
  const Case cases[] = {
      {"first seen", {0, 0}, {792, 540}, {2, 18}},
      {"made up for, in place", {2, 18}, {790, 522}, {2, 18}},
      {"made up for, shifted again", {2, 18}, {792, 540}, {4, 36}},
      {"placed its own way", {0, 0}, {100, 100}, {0, 0}},
      {"placed its own way after a shift", {2, 18}, {1500, 522}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlace next = next_manager_shift(c.shift, wanted, c.mapped_at);
    EXPECT_EQ(next.x, c.next.x);
    EXPECT_EQ(next.y, c.next.y);
  }
}

}  // namespace
}  // namespace vantrel
