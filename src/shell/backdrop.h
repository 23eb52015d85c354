#pragma once

#include <expected>
#include <string>

#include "platform/screen_source.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vantrel {

// The screen of the monitor that holds the physical point (x, y), taken now, as an
// opaque surface of `scale` device pixels to a logical one whose origin is that
// point: painted at a window's origin, it shows the screen beneath the window pixel
// for pixel. Without a compositing manager a transparent window shows black, so it
// paints this under its page instead. The caller owns the surface.
std::expected<cairo_surface_t*, std::string> grab_backdrop(ScreenSource& screen, int x, int y,
                                                           int scale);

}  // namespace vantrel
