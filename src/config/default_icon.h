#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct IconImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels;
};

// The program's mark drawn at any square size: a near-black rounded square holding a
// light-outlined rectangle with three grey lines, a blue mark at the rectangle's
// upper-left corner and a small blue mark near its lower-right corner. The bundle
// icons are drawn by the same function, so every size shows the same picture.
IconImage draw_icon(unsigned size);

// The 32 x 32 window and tray icon built into the program.
const IconImage& default_window_icon();

}  // namespace vantrel
