#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/rgba_image.h"

namespace vantrel {

// How an X server lays out the pixels of a true-colour drawable in ZPixmap format:
// what the connection setup says of the depth and the visual.
struct PixelLayout {
  unsigned bits_per_pixel = 0;  // 8, 16, 24 or 32
  unsigned scanline_pad = 32;   // each row starts on a multiple of this many bits
  bool lsb_first = true;        // the server's image byte order
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;

  std::size_t stride(std::uint32_t width) const;
};

// Rows of an image, counted from the top.
struct RowSpan {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Turns `rows` (`span.count` rows of `layout.stride(image.width)` bytes: the image's
// rows from `span.first` on) into 8-bit RGBA in those rows of `image.pixels`, which
// must hold width * height * 4 bytes; every byte of those rows is written, whatever
// it held before. Bits the masks leave over are padding, never alpha: every pixel
// comes out opaque.
std::expected<void, std::string> convert_to_rgba(std::span<const std::uint8_t> rows,
                                                 const PixelLayout& layout, RgbaImage& image,
                                                 RowSpan span);

// The whole image.
std::expected<void, std::string> convert_to_rgba(std::span<const std::uint8_t> rows,
                                                 const PixelLayout& layout, RgbaImage& image);

}  // namespace vantrel
