#pragma once

#include <expected>
#include <string>

#include "capture/frozen_screen.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vantrel {

// The frozen screen as an opaque surface of `scale` device pixels to a logical one,
// whose origin is the window's top-left on it: painted at the window's origin, it
// shows the screen beneath the window pixel for pixel. The caller owns the surface.
std::expected<cairo_surface_t*, std::string> backdrop_surface(const FrozenScreen& frozen,
                                                              int scale);

}  // namespace vantrel
