/*
 * Tests how the active-window capture picks a window and reports failures. pick_capture_window is
 * checked on its own: the first window that has a title, is not minimised and whose title lacks
 * the case-sensitive text Vantrel is chosen. The command then runs on a fake screen to check that
 * the picked window's id is the one grabbed. Listing, selection and grab failures each come back
 * with their own prefix.
 */
#include <gtest/gtest.h>

#include "capture/window.h"
#include "capture_fixtures.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::FakeScreen;
using testing::png_answer;
using testing::run;

TEST(CaptureWindow, PickSkipsUntitledOwnAndMinimisedWindows) {
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    std::optional<std::uint64_t> chosen;
  };
  // The braces give id, title and the minimised flag. The name match is case-sensitive and may sit
  // anywhere in the title, so lowercase or uppercase spellings belong to other windows.
  const Case cases[] = {
      {"first qualifying wins", {{1, "Editor", false}, {2, "Terminal", false}}, 1},
      {"empty title skipped", {{1, "", false}, {2, "Terminal", false}}, 2},
      {"own title skipped", {{1, "Vantrel — Annotate", false}, {2, "Files", false}}, 2},
      {"substring anywhere", {{1, "Notes about Vantrel.txt", false}, {2, "Files", false}}, 2},
      {"lower case is someone else's", {{1, "vantrel notes", false}, {2, "Files", false}}, 1},
      {"other cases are too", {{1, "VANTREL", false}, {2, "Files", false}}, 1},
      {"minimised skipped", {{1, "Editor", true}, {2, "Terminal", false}}, 2},
      {"none left", {{1, "", false}, {2, "Vantrel", false}, {3, "Editor", true}}, std::nullopt},
      {"empty list", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<WindowInfo> picked = pick_capture_window(c.windows);
    ASSERT_EQ(picked.has_value(), c.chosen.has_value()) << c.name;
    if (picked) {
      EXPECT_EQ(picked->id, *c.chosen) << c.name;
    }
  }
}

TEST(CaptureWindow, CapturesThePickedWindowOrFailsWithItsText) {
  struct Case {
    const char* name;
    std::expected<std::vector<WindowInfo>, std::string> windows;
    std::string capture_error;
    const char* error;
  };
  // Window 7 carries the program's own title and is skipped, so window 9 must be the one grabbed.
  const Case cases[] = {
      {"captured", std::vector<WindowInfo>{{7, "Vantrel", false}, {9, "Editor", false}}, "",
       nullptr},
      {"listing fails", std::unexpected("no window manager"), "",
       "Failed to list windows: no window manager"},
      {"none qualifies", std::vector<WindowInfo>{{7, "Vantrel", false}, {8, "Editor", true}}, "",
       "No active window found"},
      {"grab fails", std::vector<WindowInfo>{{9, "Editor", false}}, "window is gone",
       "Window capture failed: window is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen;
    screen.windows = c.windows;
    screen.window_capture_error = c.capture_error;
    CaptureState state;
    CommandContext context{state, &screen};
    CommandResult answer = run(context, "capture_active_window", "{}");
    if (c.error != nullptr) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    auto image = png_answer(answer);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->pixels, coordinate_pattern(30, 20).pixels);
    // The fake records each window id it was asked to grab: exactly one grab, of window 9, took
    // place.
    EXPECT_EQ(screen.captured_windows, std::vector<std::uint64_t>{9});
  }
}

}  // namespace
}  // namespace vantrel
