#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/rgba_image.h"

namespace vantrel {

// One monitor, in physical pixels of the virtual desktop.
struct Monitor {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};

// One top-level window of another program, as the window list reports it.
struct WindowInfo {
  std::uint64_t id = 0;
  std::string title;  // UTF-8
  bool minimised = false;
};

// What is on the screen. Images come back as 8-bit RGBA with alpha 255.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // In the display system's order, which need not put the primary monitor first.
  virtual std::expected<std::vector<Monitor>, std::string> list_monitors() = 0;
  // Everything the monitor's area shows now, this program's own windows included.
  virtual std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) = 0;
  // In the order the user sees them on top: the active window first where no window
  // above covers it, then top of the stacking order first. Leaves out this process's
  // windows and the desktop and dock windows.
  virtual std::expected<std::vector<WindowInfo>, std::string> list_windows() = 0;
  virtual std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) = 0;
};

}  // namespace vantrel
