#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/rgba_image.h"

namespace vantrel {

// How rows are filtered: every row with one filter type, or libpng's choice per row.
enum class PngFilter { none, sub, up, average, paeth, adaptive };

// How hard the encoder works. The defaults are what the captures use; the other
// values exist so the encoder benchmark can show why.
struct PngSettings {
  int level = 1;
  PngFilter filter = PngFilter::paeth;
  bool run_length_only = false;  // zlib's Z_RLE strategy
};

// Truecolour with alpha, 8 bits a channel, into memory. Refuses an empty image
// and one whose pixel buffer does not match its size.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image,
                                                                 const PngSettings& settings = {});

// The PNG of a capture, with the captures' settings; a failure reads "PNG encode
// failed: " and its cause.
std::expected<std::vector<std::uint8_t>, std::string> encode_capture_png(const RgbaImage& image);

// The rectangle (x, y, width, height), which must lie inside `image`.
RgbaImage crop_image(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height);

}  // namespace vantrel
