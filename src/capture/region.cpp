/*
 * Cuts a rectangle from a monitor image and encodes it as the capture PNG. capture_region grabs
 * the monitor live, and capture_frozen_region uses a stored picture shifted by its origin. Both go
 * through clamp_region, crop_image and encode_capture_png. A region clamped to zero width or
 * height reaches the encoder, which refuses an empty image.
 */
#include "capture/region.h"

#include <algorithm>
#include <limits>

#include "capture/png/png_codec.h"
#include "capture/screen.h"

namespace vantrel {
namespace {

std::uint32_t last_index(std::uint32_t size) {
  // An empty side gives 0 instead of wrapping to the largest value.
  return size == 0 ? 0 : size - 1;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Overflow sticks at the maximum: max - 10 plus 20 gives max.
  return a > std::numeric_limits<std::uint32_t>::max() - b
             ? std::numeric_limits<std::uint32_t>::max()
             : a + b;
}

std::expected<Bytes, std::string> crop_to_png(const RgbaImage& image, const Region& asked) {
  // After clamping the rectangle lies inside the image, as crop_image requires.
  const Region region = clamp_region(asked, image.width, image.height);
  return encode_capture_png(crop_image(image, region.x, region.y, region.width, region.height));
}

}  // namespace

Region clamp_region(const Region& asked, std::uint32_t image_width, std::uint32_t image_height) {
  Region clamped;
  clamped.x = std::min(asked.x, last_index(image_width));
  clamped.y = std::min(asked.y, last_index(image_height));
  // x is at most the last index, so this cannot underflow: at width 1920, x 2000 and width 100
  // become x 1919 and width 1.
  clamped.width = std::min(asked.width, image_width - clamped.x);
  clamped.height = std::min(asked.height, image_height - clamped.y);
  return clamped;
}

std::expected<Bytes, std::string> capture_region(ScreenSource& screen, const Region& asked) {
  auto image = grab_capture_monitor(screen);
  if (!image) {
    // The error already carries its prefix from grab_capture_monitor.
    return std::unexpected(std::move(image.error()));
  }
  return crop_to_png(*image, asked);
}

std::expected<Bytes, std::string> capture_frozen_region(const FrozenScreen& frozen,
                                                        const Region& asked) {
  // The origin turns window coordinates into picture coordinates; saturation pushes an overflowing
  // sum past the edge, where clamping pulls it back, instead of wrapping it to a small coordinate.
  return crop_to_png(frozen.image,
                     Region{saturating_add(asked.x, frozen.origin_x),
                            saturating_add(asked.y, frozen.origin_y), asked.width, asked.height});
}

}  // namespace vantrel
