/*
 * Finds the monitor under a desktop point, captures it, and records where the point falls on that
 * picture.
 */
#include "capture/frozen_screen.h"

#include <algorithm>

namespace vantrel {
namespace {

// Sums are 64-bit so x plus width cannot overflow; right and bottom edges are excluded, so a
// monitor at x 1920 of width 1920 holds x 1920 to 3839.
bool holds(const Monitor& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.x && y >= monitor.y && x < monitor.x + std::int64_t{monitor.width} &&
         y < monitor.y + std::int64_t{monitor.height};
}

}  // namespace

std::expected<FrozenScreen, std::string> freeze_screen(ScreenSource& screen, std::int32_t x,
                                                       std::int32_t y) {
  auto monitors = screen.list_monitors();
  if (!monitors) {
    return std::unexpected(monitors.error());
  }
  // Where monitors overlap, the first listed one holding the point wins.
  const auto monitor =
      std::ranges::find_if(*monitors, [x, y](const Monitor& m) { return holds(m, x, y); });
  if (monitor == monitors->end()) {
    return std::unexpected("no monitor holds the point " + std::to_string(x) + "," +
                           std::to_string(y));
  }
  auto image = screen.capture_monitor_image(*monitor);
  if (!image) {
    return std::unexpected(image.error());
  }
  // The point lies inside the monitor, so offsets are never negative: x 2000 on a monitor at 1920
  // gives origin_x 80.
  return FrozenScreen{std::move(*image), static_cast<std::uint32_t>(x - monitor->x),
                      static_cast<std::uint32_t>(y - monitor->y)};
}

}  // namespace vantrel
