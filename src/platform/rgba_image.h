#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

// 8-bit RGBA pixels, rows top to bottom without padding: `pixels` holds
// width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace vantrel
