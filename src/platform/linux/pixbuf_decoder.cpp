#include "platform/linux/pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/linux/pixbuf_pixels.h"

namespace vantrel {
namespace {

using PixbufHandle = std::unique_ptr<GdkPixbuf, UnrefObject>;

// What the loader learns once it has read the header, before it allocates pixels.
struct SizeRequest {
  int wanted_width = 0;  // none: stop at the header
  int wanted_height = 0;
  int width = 0;
  int height = 0;
  bool too_large = false;
};

// A size of zero makes the loader stop instead of allocating.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* request = static_cast<SizeRequest*>(data);
  request->width = width;
  request->height = height;
  request->too_large = std::uint64_t(width) * std::uint64_t(height) * 4 > max_decoded_bytes;
  if (request->wanted_width == 0 || request->too_large) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  } else {
    gdk_pixbuf_loader_set_size(loader, request->wanted_width, request->wanted_height);
  }
}

// Feeds the file a part at a time, the loader decoding as it goes, until the loader
// has all of it, has had enough (the header, when only the size is wanted) or fails,
// or `stop` is asked for. A loader told to stop at the header fails its close, which
// then means nothing.
std::expected<LoaderHandle, std::string> load(std::span<const std::uint8_t> file,
                                              SizeRequest& request, const std::stop_token& stop) {
  constexpr std::size_t part_bytes = std::size_t{1} << 20;
  if (file.empty()) {
    return std::unexpected("the file is empty");
  }
  LoaderHandle loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &request);
  GError* error = nullptr;
  bool written = true;
  for (std::size_t at = 0; written && at < file.size(); at += part_bytes) {
    if (request.wanted_width == 0 && request.width > 0) {
      break;
    }
    if (stop.stop_requested()) {
      gdk_pixbuf_loader_close(loader.get(), nullptr);
      return std::unexpected("asked to stop");
    }
    written = gdk_pixbuf_loader_write(loader.get(), file.data() + at,
                                      std::min(part_bytes, file.size() - at), &error);
  }
  std::string write_error = written ? "" : take_message(error, "the file holds no picture");
  error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  const bool header_read = request.width > 0 && request.height > 0;
  if (request.too_large) {
    g_clear_error(&error);
    return std::unexpected("a picture of " + std::to_string(request.width) + "x" +
                           std::to_string(request.height) + " pixels needs more than 512 MiB");
  }
  if (request.wanted_width == 0 && header_read) {
    g_clear_error(&error);
    return loader;
  }
  if (!written) {
    g_clear_error(&error);
    return std::unexpected(write_error);
  }
  if (!closed) {
    return std::unexpected(take_message(error, "the picture is incomplete"));
  }
  return loader;
}

}  // namespace

std::expected<ImageSize, std::string> PixbufDecoder::picture_size(
    std::span<const std::uint8_t> file) const {
  SizeRequest request;
  auto loaded = load(file, request, {});
  if (!loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  return ImageSize{static_cast<std::uint32_t>(request.width),
                   static_cast<std::uint32_t>(request.height)};
}

std::expected<RgbaImage, std::string> PixbufDecoder::decode_at_size(
    std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height,
    const std::stop_token& stop) const {
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
    return std::unexpected("no picture can be " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels");
  }
  SizeRequest request{static_cast<int>(width), static_cast<int>(height)};
  auto loader = load(file, request, stop);
  if (!loader) {
    return std::unexpected(std::move(loader.error()));
  }
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader->get());
  if (loaded == nullptr) {
    return std::unexpected("the file holds no picture");
  }
  // Some loaders (animations) ignore the size asked for.
  PixbufHandle sized(gdk_pixbuf_get_width(loaded) == static_cast<int>(width) &&
                             gdk_pixbuf_get_height(loaded) == static_cast<int>(height)
                         ? GDK_PIXBUF(g_object_ref(loaded))
                         : gdk_pixbuf_scale_simple(loaded, static_cast<int>(width),
                                                   static_cast<int>(height), GDK_INTERP_BILINEAR));
  if (!sized || gdk_pixbuf_get_colorspace(sized.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(sized.get()) != 8) {
    return std::unexpected("the picture's pixels are of an unknown kind");
  }
  return rgba_image_of(sized.get());
}

}  // namespace vantrel
