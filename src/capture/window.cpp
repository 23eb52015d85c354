/*
 * Chooses a window from the ScreenSource's list and encodes its image as the capture PNG, each
 * failing step giving its own message.
 */
#include "capture/window.h"

#include <algorithm>

#include "capture/png/png_codec.h"

namespace vantrel {

std::optional<WindowInfo> pick_capture_window(const std::vector<WindowInfo>& windows) {
  auto chosen = std::ranges::find_if(windows, [](const WindowInfo& window) {
    // contains is case-sensitive, so only the exact spelling excludes a window.
    return !window.title.empty() && !window.title.contains("Vantrel") && !window.minimised;
  });
  // An empty list, or one where every window is excluded, ends here.
  if (chosen == windows.end()) {
    return std::nullopt;
  }
  return *chosen;
}

std::expected<Bytes, std::string> capture_active_window(ScreenSource& screen) {
  auto windows = screen.list_windows();
  if (!windows) {
    return std::unexpected("Failed to list windows: " + windows.error());
  }
  std::optional<WindowInfo> window = pick_capture_window(*windows);
  if (!window) {
    return std::unexpected("No active window found");
  }
  auto image = screen.capture_window_image(*window);
  if (!image) {
    return std::unexpected("Window capture failed: " + image.error());
  }
  // Encoding errors come back prefixed with "PNG encode failed: ".
  return encode_capture_png(*image);
}

}  // namespace vantrel
