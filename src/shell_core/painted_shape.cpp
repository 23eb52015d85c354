/*
 * Turns a page picture into window-shape rectangles in logical pixels. Each logical pixel is
 * tested over its block of device pixels. Each row is then split into runs of painted pixels, and
 * a run that starts and ends exactly where a rectangle from the row above does makes that
 * rectangle one row taller. Past max_shape_rects the scan goes on only to track the bounding box,
 * which is then returned alone.
 */
#include "shell_core/painted_shape.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::uint32_t half_opaque = 0x80;

bool device_pixel_painted(const PagePicture& picture, int x, int y) {
  std::uint32_t word = 0;
  // memcpy reads the word without assuming the pixel data is aligned to four bytes.
  std::memcpy(&word, picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride + x * 4,
              sizeof word);
  // Alpha is the top byte of the native word, so any alpha of 0x80 and above counts as painted.
  return (word >> 24) >= half_opaque;
}

bool logical_pixel_painted(const PagePicture& picture, int x, int y) {
  const int scale = picture.scale;
  for (int dy = 0; dy < scale; ++dy) {
    for (int dx = 0; dx < scale; ++dx) {
      const int device_x = x * scale + dx, device_y = y * scale + dy;
      // The last block can hang past the picture's edge when the size is not a multiple of scale,
      // so its missing device pixels are skipped.
      if (device_x < picture.width && device_y < picture.height &&
          device_pixel_painted(picture, device_x, device_y)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<ShapeRect> painted_shape(const PagePicture& picture) {
  std::vector<ShapeRect> shape;
  if (picture.width <= 0 || picture.height <= 0 || picture.stride < picture.width * 4 ||
      picture.pixels.size() < static_cast<std::size_t>(picture.stride) * picture.height) {
    return shape;
  }
  // A scale below 1 is taken as 1, and the copy passes that same value to the helpers.
  const int scale = std::max(1, picture.scale);
  const PagePicture scaled{picture.pixels, picture.width, picture.height, picture.stride, scale};
  // Rounded up: 5 device columns at scale 2 make 3 logical columns, and the third covers a single
  // device column.
  const int width = (picture.width + scale - 1) / scale;
  const int height = (picture.height + scale - 1) / scale;
  ShapeRect bounds{width, height, 0, 0};  // right and bottom edges until the end
  bool too_many = false;
  // Rectangles that reach down to the row above, left to right, which a run just like
  // theirs extends. Runs come left to right too, so one pass over both matches them.
  std::vector<std::size_t> open, still_open;
  for (int y = 0; y < height; ++y) {
    still_open.clear();
    std::size_t next_open = 0;
    for (int x = 0; x < width;) {
      if (!logical_pixel_painted(scaled, x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && logical_pixel_painted(scaled, x, y)) {
        ++x;
      }
      bounds.x = std::min(bounds.x, start);
      bounds.y = std::min(bounds.y, y);
      bounds.width = std::max(bounds.width, x);
      bounds.height = y + 1;
      if (too_many) {
        continue;
      }
      // Open rectangles that start left of this run cannot match it or any later run in the row,
      // so they are passed for good.
      while (next_open < open.size() && shape[open[next_open]].x < start) {
        ++next_open;
      }
      if (next_open < open.size() && shape[open[next_open]].x == start &&
          shape[open[next_open]].width == x - start) {
        ++shape[open[next_open]].height;
        still_open.push_back(open[next_open]);
      } else if (shape.size() < max_shape_rects) {
        shape.push_back({start, y, x - start, 1});
        still_open.push_back(shape.size() - 1);
      } else {
        too_many = true;
      }
    }
    open.swap(still_open);
  }
  if (too_many) {
    // bounds holds right and bottom edges, so width and height come from subtracting its left and
    // top.
    return {{bounds.x, bounds.y, bounds.width - bounds.x, bounds.height - bounds.y}};
  }
  return shape;
}

}  // namespace vantrel
