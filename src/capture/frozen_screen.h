#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/screen_source.h"

namespace vantrel {

// The screen as the selection overlay shows it: the monitor beneath the window, taken
// just before the window appears, and where the window's top-left lies on it, in
// physical pixels. The region the user drags is cut from this picture, so it holds
// the pixels they selected on, whatever the screen or a compositing manager shows
// once the overlay is gone.
struct FrozenScreen {
  RgbaImage image;
  std::uint32_t origin_x = 0;
  std::uint32_t origin_y = 0;
};

// The monitor that holds the physical point (x, y) of the desktop, as it is now.
std::expected<FrozenScreen, std::string> freeze_screen(ScreenSource& screen, std::int32_t x,
                                                       std::int32_t y);

}  // namespace vantrel
