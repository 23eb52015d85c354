/*
 * Checks which monitor the full-screen and region commands capture, and the texts they fail with,
 * using a fake screen whose monitor list and grab error are set per case. The primary monitor wins
 * wherever it is listed, otherwise the first. An empty list, a failed listing and a failed grab
 * each give their own message, the same for both commands.
 */
#include <gtest/gtest.h>

#include "capture/screen.h"
#include "capture_fixtures.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::FakeScreen;
using testing::png_answer;
using testing::run;

TEST(CaptureMonitorChoice, PrimaryElseFirstAndTheFailureTexts) {
  struct Case {
    const char* name;
    std::expected<std::vector<Monitor>, std::string> monitors;
    std::string capture_error;
    const char* chosen;  // monitor whose image is answered, or nullptr
    const char* error;
  };
  const Case cases[] = {
      {"primary listed second",
       std::vector<Monitor>{{"left", 0, 0, 40, 30, false}, {"right", 40, 0, 50, 20, true}}, "",
       "right", nullptr},
      {"none flagged takes the first",
       std::vector<Monitor>{{"left", 0, 0, 40, 30, false}, {"right", 40, 0, 50, 20, false}}, "",
       "left", nullptr},
      {"no monitors", std::vector<Monitor>{}, "", nullptr, "No monitor found"},
      {"listing fails", std::unexpected("RandR went away"), "", nullptr,
       "Failed to get monitors: RandR went away"},
      {"grab fails", std::vector<Monitor>{{"left", 0, 0, 40, 30, true}}, "BadMatch", nullptr,
       "Capture failed: BadMatch"},
  };
  for (const Case& c : cases) {
    FakeScreen screen;
    screen.monitors = c.monitors;
    // Pictures are keyed by monitor name, so the chosen monitor's image is known before the
    // command runs.
    screen.monitor_images["left"] = coordinate_pattern(40, 30);
    screen.monitor_images["right"] = coordinate_pattern(50, 20);
    screen.monitor_capture_error = c.capture_error;
    CaptureState state;
    CommandContext context{state, &screen};
    for (const char* command : {"capture_fullscreen", "capture_region"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      // The 1000x1000 request from the origin exceeds both monitors, so clamping yields the whole
      // chosen picture and both commands must answer the same image.
      CommandResult answer = run(context, command, R"({"x":0,"y":0,"width":1000,"height":1000})");
      if (c.error != nullptr) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
        continue;
      }
      auto image = png_answer(answer);
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->pixels, screen.monitor_images[c.chosen].pixels);
    }
  }
}

}  // namespace
}  // namespace vantrel
