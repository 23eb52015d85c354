#include "platform/linux/gdk_monitors.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/screen.h"
#include "support/display.h"

namespace vantrel {
namespace {

// Lists the test's monitors and notes which one a capture reads.
class RecordingScreen final : public ScreenSource {
 public:
  explicit RecordingScreen(std::vector<Monitor> monitors) : monitors_(std::move(monitors)) {}

  std::string captured;

  std::expected<std::vector<Monitor>, std::string> list_monitors() override { return monitors_; }
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) override {
    captured = monitor.name;
    RgbaImage image;
    image.width = monitor.width;
    image.height = monitor.height;
    return image;
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override {
    return std::vector<WindowInfo>{};
  }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo&) override {
    return std::unexpected("no windows here");
  }

 private:
  std::vector<Monitor> monitors_;
};

// The selection is drawn on the overlay and cut from the capture: both must be the
// same monitor, or the rectangle lands on another one than the user dragged on.
TEST(Monitors, TheOverlayCoversTheMonitorThatCapturesRead) {
  VANTREL_NEED_DISPLAY();
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    const char* covered;
  };
  const Case cases[] = {
      {"the primary one, listed second",
       {{"MonA", 0, 0, 192, 108, false}, {"MonB", 192, 0, 128, 102, true}},
       "MonB"},
      {"no primary: the first listed",
       {{"MonA", 0, 0, 192, 108, false}, {"MonB", 192, 0, 128, 102, false}},
       "MonA"},
      {"the one monitor", {{"screen", 0, 0, 80, 60, false}}, "screen"},
  };
  for (const Case& c : cases) {
    RecordingScreen screen(c.monitors);
    const std::optional<MonitorInfo> overlay = primary_monitor(&screen);
    ASSERT_TRUE(overlay) << c.name;
    const std::expected<RgbaImage, std::string> grabbed = grab_capture_monitor(screen);
    ASSERT_TRUE(grabbed) << c.name << ": " << grabbed.error();
    EXPECT_EQ(overlay->name, c.covered) << c.name;
    EXPECT_EQ(screen.captured, overlay->name) << c.name;
    EXPECT_EQ(std::uint32_t(overlay->width), grabbed->width) << c.name;
    EXPECT_EQ(std::uint32_t(overlay->height), grabbed->height) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
