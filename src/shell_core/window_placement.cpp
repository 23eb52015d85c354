#include "shell_core/window_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantrel {

WindowPlace centred_on(const MonitorArea& monitor, int width, int height) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1;
  // A position between two logical pixels is rounded onto the monitor.
  const int left = static_cast<int>(std::ceil(monitor.x / scale));
  const int top = static_cast<int>(std::ceil(monitor.y / scale));
  const int across = static_cast<int>(monitor.width / scale);
  const int down = static_cast<int>(monitor.height / scale);
  return {left + std::max(0, (across - width) / 2), top + std::max(0, (down - height) / 2)};
}

WindowSize fitted_on(const MonitorArea& area, int width, int height) {
  // Room for a title bar and borders, which the manager adds only once the window maps.
  constexpr int frame_across = 16;
  constexpr int frame_down = 48;
  const double scale = area.scale > 0 ? area.scale : 1;
  const int across = std::max(1, static_cast<int>(area.width / scale) - frame_across);
  const int down = std::max(1, static_cast<int>(area.height / scale) - frame_down);
  return {std::min(width, across), std::min(height, down)};
}

WindowPlace next_manager_shift(WindowPlace shift, WindowPlace wanted, WindowPlace mapped_at) {
  constexpr int widest_frame = 64;
  const WindowPlace moved{mapped_at.x - (wanted.x - shift.x), mapped_at.y - (wanted.y - shift.y)};
  if (std::abs(moved.x) > widest_frame || std::abs(moved.y) > widest_frame) {
    return {};
  }
  return moved;
}

}  // namespace vantrel
