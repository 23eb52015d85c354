#include <gtest/gtest.h>

#include <map>

#include "bridge/program_commands.h"
#include "capture/capture_state.h"
#include "capture/region.h"
#include "capture/window.h"
#include "platform/clipboard_writer.h"
#include "platform/screen_source.h"
#include "png_read.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::read_rgba8_png;

// Monitors and windows as a test sets them; each image is the coordinate pattern
// of its size, so a decoded pixel tells which monitor and which spot it came from.
class FakeScreen final : public ScreenSource {
 public:
  std::expected<std::vector<Monitor>, std::string> monitors;
  std::map<std::string, RgbaImage> monitor_images;
  std::string monitor_capture_error;
  std::expected<std::vector<WindowInfo>, std::string> windows;
  std::string window_capture_error;
  std::vector<std::uint64_t> captured_windows;

  std::expected<std::vector<Monitor>, std::string> list_monitors() override { return monitors; }
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) override {
    if (!monitor_capture_error.empty())
      return std::unexpected(monitor_capture_error);
    return monitor_images.at(monitor.name);
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override { return windows; }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) override {
    captured_windows.push_back(window.id);
    if (!window_capture_error.empty())
      return std::unexpected(window_capture_error);
    return coordinate_pattern(30, 20);
  }
};

CommandResult run(CommandContext& context, const char* command, const std::string& arguments) {
  static const CommandTable table = program_commands();
  auto result = dispatch(table, command, arguments, context);
  EXPECT_TRUE(result.has_value()) << command << " is not registered";
  return result.value_or(std::unexpected("unregistered"));
}

std::expected<RgbaImage, std::string> png_answer(const CommandResult& answer) {
  if (!answer)
    return std::unexpected("command failed: " + answer.error());
  auto bytes = read_byte_array(*answer);
  if (!bytes)
    return std::unexpected("answer is not bytes: " + bytes.error());
  return read_rgba8_png(*bytes);
}

// The pixel at (x, y) of `image` equals the monitor pattern's pixel at (from_x, from_y).
void expect_pixel_from(const RgbaImage& image, std::uint32_t x, std::uint32_t y,
                       const RgbaImage& source, std::uint32_t from_x, std::uint32_t from_y) {
  const auto* got = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  const auto* want = source.pixels.data() + (std::size_t{from_y} * source.width + from_x) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(want, want + 4))
      << "pixel " << x << "," << y << " should come from " << from_x << "," << from_y;
}

TEST(CaptureRegion, ClampsInUnsignedArithmetic) {
  constexpr std::uint32_t max = 0xFFFFFFFF;
  struct Case {
    const char* name;
    Region asked;
    std::uint32_t image_width, image_height;
    Region expected;
  };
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
    auto image = png_answer(answer);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    expect_pixel_from(*image, 0, 0, monitor, c.from_x, c.from_y);
    expect_pixel_from(*image, c.width - 1, c.height - 1, monitor, c.from_x + c.width - 1,
                      c.from_y + c.height - 1);
  }
}

TEST(CaptureRegion, EmptyMonitorImageFailsInTheEncoder) {
  FakeScreen screen;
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
    screen.monitor_images["left"] = coordinate_pattern(40, 30);
    screen.monitor_images["right"] = coordinate_pattern(50, 20);
    screen.monitor_capture_error = c.capture_error;
    CaptureState state;
    CommandContext context{state, &screen};
    for (const char* command : {"capture_fullscreen", "capture_region"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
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

TEST(CaptureWindow, PickSkipsUntitledOwnAndMinimisedWindows) {
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    std::optional<std::uint64_t> chosen;
  };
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
    EXPECT_EQ(screen.captured_windows, std::vector<std::uint64_t>{9});
  }
}

// Records what it is handed; decoding answers a fixed picture or a fixed failure.
class FakeClipboard final : public ClipboardWriter {
 public:
  std::string decode_error;
  std::string write_error;
  std::vector<RgbaImage> written;

  std::expected<RgbaImage, std::string> decode_image(const Bytes&) override {
    if (!decode_error.empty())
      return std::unexpected(decode_error);
    return coordinate_pattern(3, 2, 128);
  }
  std::expected<void, std::string> write_image(const RgbaImage& image) override {
    if (!write_error.empty())
      return std::unexpected(write_error);
    written.push_back(image);
    return {};
  }
};

TEST(CopyImageToClipboard, HandsTheDecodedPictureOnOrNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::string decode_error, write_error;
    const char* error;
  };
  const Case cases[] = {
      {"copied", "", "", nullptr},
      {"not an image", "Unrecognized image file format", "",
       "Failed to decode image: Unrecognized image file format"},
      {"clipboard refused", "", "another program owns it",
       "Failed to copy to clipboard: another program owns it"},
  };
  for (const Case& c : cases) {
    FakeClipboard clipboard;
    clipboard.decode_error = c.decode_error;
    clipboard.write_error = c.write_error;
    CaptureState state;
    CommandContext context{state, nullptr, &clipboard};
    CommandResult answer = run(context, "copy_image_to_clipboard", R"({"pngBytes":[1,2,3]})");
    if (c.error != nullptr) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), c.error) << c.name;
      EXPECT_TRUE(clipboard.written.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, "null");
    ASSERT_EQ(clipboard.written.size(), 1u);
    EXPECT_EQ(clipboard.written[0].pixels, coordinate_pattern(3, 2, 128).pixels);
  }
}

TEST(CaptureCommands, WithoutPlatformPiecesAnswerErrorTexts) {
  CaptureState state;
  CommandContext context{state};
  EXPECT_EQ(run(context, "capture_fullscreen", "{}").error(),
            "Failed to get monitors: no screen is available");
  EXPECT_EQ(run(context, "capture_active_window", "{}").error(),
            "Failed to list windows: no screen is available");
  EXPECT_EQ(run(context, "copy_image_to_clipboard", R"({"pngBytes":[1]})").error(),
            "Failed to decode image: no clipboard is available");
}

}  // namespace
}  // namespace vantrel
