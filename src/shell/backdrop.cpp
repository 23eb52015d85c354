#include "shell/backdrop.h"

#include <cairo.h>

#include <cstdint>

namespace vantrel {
namespace {

// Cairo's RGB24 is one native-endian word a pixel, its top byte unused.
void copy_to_surface(const RgbaImage& image, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* source = image.pixels.data();
  for (std::uint32_t row = 0; row < image.height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    for (std::uint32_t column = 0; column < image.width; ++column, source += 4) {
      out[column] = 0xff000000u | (std::uint32_t{source[0]} << 16) |
                    (std::uint32_t{source[1]} << 8) | source[2];
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

std::expected<cairo_surface_t*, std::string> backdrop_surface(const FrozenScreen& frozen,
                                                              int scale) {
  const RgbaImage& image = frozen.image;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(image.width), static_cast<int>(image.height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    const std::string cause = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return std::unexpected("no surface for the screen: " + cause);
  }
  copy_to_surface(image, surface);
  // A source's device offset is in its own pixels, added after its scale: the
  // window's logical origin lands on the picture's pixel (origin_x, origin_y).
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_surface_set_device_offset(surface, frozen.origin_x, frozen.origin_y);
  return surface;
}

}  // namespace vantrel
