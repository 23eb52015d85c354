/*
 * Picks the monitor to capture and reads its image through the ScreenSource, prefixing each
 * failing step's error; capture_fullscreen encodes the whole image as the capture PNG.
 */
#include "capture/screen.h"

#include <algorithm>

#include "capture/png/png_codec.h"

namespace vantrel {

std::optional<Monitor> choose_capture_monitor(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) {
    return std::nullopt;
  }
  // The projection onto the bool member finds the first primary monitor in list order.
  auto primary = std::ranges::find_if(monitors, &Monitor::primary);
  return primary != monitors.end() ? *primary : monitors.front();
}

std::expected<RgbaImage, std::string> grab_capture_monitor(ScreenSource& screen) {
  auto monitors = screen.list_monitors();
  if (!monitors) {
    return std::unexpected("Failed to get monitors: " + monitors.error());
  }
  std::optional<Monitor> monitor = choose_capture_monitor(*monitors);
  if (!monitor) {
    return std::unexpected("No monitor found");
  }
  auto image = screen.capture_monitor_image(*monitor);
  if (!image) {
    return std::unexpected("Capture failed: " + image.error());
  }
  return image;
}

std::expected<Bytes, std::string> capture_fullscreen(ScreenSource& screen) {
  auto image = grab_capture_monitor(screen);
  if (!image) {
    // Passed on unchanged, since grab_capture_monitor has already prefixed it.
    return std::unexpected(std::move(image.error()));
  }
  // Encoding errors come back prefixed with "PNG encode failed: ".
  return encode_capture_png(*image);
}

}  // namespace vantrel
