#include "capture/region.h"

#include <algorithm>

#include "capture/png/png_codec.h"
#include "capture/screen.h"

namespace vantrel {
namespace {

std::uint32_t last_index(std::uint32_t size) {
  return size == 0 ? 0 : size - 1;
}

}  // namespace

Region clamp_region(const Region& asked, std::uint32_t image_width, std::uint32_t image_height) {
  Region clamped;
  clamped.x = std::min(asked.x, last_index(image_width));
  clamped.y = std::min(asked.y, last_index(image_height));
  clamped.width = std::min(asked.width, image_width - clamped.x);
  clamped.height = std::min(asked.height, image_height - clamped.y);
  return clamped;
}

std::expected<Bytes, std::string> capture_region(ScreenSource& screen, const Region& asked) {
  auto image = grab_capture_monitor(screen);
  if (!image) {
    return std::unexpected(std::move(image.error()));
  }
  const Region region = clamp_region(asked, image->width, image->height);
  return encode_capture_png(crop_image(*image, region.x, region.y, region.width, region.height));
}

}  // namespace vantrel
