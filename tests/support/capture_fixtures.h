#pragma once

#include <gtest/gtest.h>

#include <map>

#include "capture/capture_state.h"
#include "commands/program_commands.h"
#include "json/byte_json.h"
#include "platform/screen_source.h"
#include "png_read.h"

// What the capture tests share: a screen of the test's making and the capture
// commands run through the program's table.
namespace vantrel::testing {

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
    if (!monitor_capture_error.empty()) {
      return std::unexpected(monitor_capture_error);
    }
    return monitor_images.at(monitor.name);
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override { return windows; }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) override {
    captured_windows.push_back(window.id);
    if (!window_capture_error.empty()) {
      return std::unexpected(window_capture_error);
    }
    return coordinate_pattern(30, 20);
  }
};

inline CommandResult run(CommandContext& context, const char* command,
                         const std::string& arguments) {
  static const CommandTable table = program_commands();
  auto result = dispatch(table, command, arguments, context);
  EXPECT_TRUE(result.has_value()) << command << " is not registered";
  return result.value_or(std::unexpected("unregistered"));
}

inline std::expected<RgbaImage, std::string> png_answer(const CommandResult& answer) {
  if (!answer) {
    return std::unexpected("command failed: " + answer.error());
  }
  auto bytes = read_byte_array(*answer);
  if (!bytes) {
    return std::unexpected("answer is not bytes: " + bytes.error());
  }
  return read_rgba8_png(*bytes);
}

// The pixel at (x, y) of `image` equals the monitor pattern's pixel at (from_x, from_y).
inline void expect_pixel_from(const RgbaImage& image, std::uint32_t x, std::uint32_t y,
                              const RgbaImage& source, std::uint32_t from_x, std::uint32_t from_y) {
  const auto* got = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  const auto* want = source.pixels.data() + (std::size_t{from_y} * source.width + from_x) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(want, want + 4))
      << "pixel " << x << "," << y << " should come from " << from_x << "," << from_y;
}

}  // namespace vantrel::testing
