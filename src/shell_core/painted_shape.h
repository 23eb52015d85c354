#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// A rectangle of a window, in its logical pixels.
struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const ShapeRect&) const = default;
};

// A picture of a page: premultiplied ARGB words in native byte order (cairo's ARGB32),
// `stride` bytes a row, `scale` device pixels to a logical pixel each way.
struct PagePicture {
  std::span<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int stride = 0;
  int scale = 1;
};

// The logical pixels where the page paints anything at least half opaque, as
// rectangles that do not overlap: rows of runs, a run merged with the same run of the
// rows above it. A logical pixel counts when any of its device pixels does, so no
// visible part of the page is ever cut away.
std::vector<ShapeRect> painted_shape(const PagePicture& picture);

}  // namespace vantrel
