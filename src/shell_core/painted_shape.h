#pragma once

#include <cstddef>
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

// The most rectangles a shape is given as. A page's own shapes (a bar with rounded
// corners, a round icon, a menu) take tens; a picture of fine detail, such as a
// checkerboard of single pixels, would take one for each, and every rectangle costs
// the X server and the toolkit time on the main thread.
inline constexpr std::size_t max_shape_rects = 1024;

// The logical pixels where the page paints anything at least half opaque, as
// rectangles that do not overlap: rows of runs, a run merged with the same run of the
// rows above it. A logical pixel counts when any of its device pixels does, so no
// visible part of the page is ever cut away. A picture that would take more than
// `max_shape_rects` is given as the one rectangle bounding all it paints. The work
// grows with the picture's pixels alone, whatever it shows.
std::vector<ShapeRect> painted_shape(const PagePicture& picture);

}  // namespace vantrel
