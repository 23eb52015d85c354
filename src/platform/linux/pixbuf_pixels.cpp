/*
 * Turns gdk-pixbuf results into the program's own types: a GError becomes its message text, and an
 * 8-bit RGB pixbuf becomes a tightly packed RGBA image.
 */
#include "platform/linux/pixbuf_pixels.h"

#include <cstring>
#include <memory>

namespace vantrel {

std::string take_message(GError* error, const char* otherwise) {
  if (error == nullptr) {
    return otherwise;
  }
  // The message is copied before the error is freed, because it lives inside the error.
  std::string text = error->message;
  g_error_free(error);
  return text;
}

std::expected<RgbaImage, std::string> rgba_image_of(GdkPixbuf* pixbuf) {
  // Both branches hand over one reference, so the single unref frees either the added reference or
  // the new copy whose added alpha is opaque.
  const std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> rgba(
      gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0),
      g_object_unref);
  if (!rgba) {
    return std::unexpected("out of memory adding an alpha channel");
  }
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  // Rows are copied one by one because a pixbuf row may be padded out to its rowstride; only the
  // first width * 4 bytes of each row are taken.
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(image.pixels.data() + std::size_t{row} * width * 4,
                pixels + std::size_t{row} * stride, std::size_t{width} * 4);
  }
  return image;
}

}  // namespace vantrel
