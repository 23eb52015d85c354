/*
 * Converts rows of X server pixels into 8-bit opaque RGBA images. convert_to_rgba checks the
 * layout, the image buffer's size, the row span and the input's length, then fills the span's rows
 * through one of two loops: a word shuffle for little-endian 32-bit BGRX, or a general loop that
 * builds each pixel from its bytes in the server's byte order and scales each channel by its mask.
 * Both loops step through the input by PixelLayout::stride.
 */
#include "platform/linux/x11_pixels.h"

#include <bit>
#include <cstring>

namespace vantrel {
namespace {

struct Channel {
  std::uint32_t mask;
  int shift;
  int bits;
};

Channel channel_of(std::uint32_t mask) {
  // The shift is set to 0 for an empty mask, whose countr_zero would be 32, too far to shift a
  // 32-bit value; a mask of 0xf800 gives shift 11 and 5 bits.
  return {mask, mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
}

std::uint8_t channel_value(std::uint32_t pixel, const Channel& channel) {
  if (channel.bits == 0) {
    return 0;
  }
  const std::uint32_t value = (pixel & channel.mask) >> channel.shift;
  // Wider channels keep their top 8 bits, so a 10-bit value is shifted right by 2.
  if (channel.bits >= 8) {
    return static_cast<std::uint8_t>(value >> (channel.bits - 8));
  }
  const std::uint32_t max = (1u << channel.bits) - 1;
  // Narrower channels are scaled to 0..255 with rounding: for 5 bits max is 31, so 31 gives 255
  // and 16 gives (4080 + 15) / 31 = 132.
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// The layout of nearly every X server today: 32-bit pixels, blue in the low byte.
bool is_bgrx(const PixelLayout& layout) {
  return std::endian::native == std::endian::little && layout.bits_per_pixel == 32 &&
         layout.lsb_first && layout.red_mask == 0xff0000 && layout.green_mask == 0xff00 &&
         layout.blue_mask == 0xff;
}

// Written so that the compiler turns it into vector code: one shuffle of whole words.
void convert_bgrx_rows(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
                       std::uint32_t count, std::uint8_t* image) {
  for (std::uint32_t row = 0; row < count; ++row) {
    const std::uint8_t* __restrict in = rows + row * stride;
    std::uint8_t* __restrict out = image + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, in + std::size_t{x} * 4, 4);
      const std::uint32_t rgba =
          ((pixel >> 16) & 0xff) | (pixel & 0xff00) | ((pixel & 0xff) << 16) | 0xff000000u;
      std::memcpy(out + std::size_t{x} * 4, &rgba, 4);
    }
  }
}

void convert_any_rows(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
                      std::uint32_t count, const PixelLayout& layout, std::uint8_t* image) {
  const Channel red = channel_of(layout.red_mask);
  const Channel green = channel_of(layout.green_mask);
  const Channel blue = channel_of(layout.blue_mask);
  const unsigned bytes = layout.bits_per_pixel / 8;
  for (std::uint32_t row = 0; row < count; ++row) {
    const std::uint8_t* in = rows + row * stride;
    std::uint8_t* out = image + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4, in += bytes) {
      std::uint32_t pixel = 0;
      for (unsigned i = 0; i < bytes; ++i) {
        // The bytes 0x34 0x12 of a 16-bit pixel give 0x1234 when the server sends the low byte
        // first, and 0x3412 otherwise.
        if (layout.lsb_first) {
          pixel |= std::uint32_t{in[i]} << (8 * i);
        } else {
          pixel = (pixel << 8) | in[i];
        }
      }
      out[0] = channel_value(pixel, red);
      out[1] = channel_value(pixel, green);
      out[2] = channel_value(pixel, blue);
      out[3] = 255;
    }
  }
}

}  // namespace

std::size_t PixelLayout::stride(std::uint32_t width) const {
  const std::size_t bits = std::size_t{width} * bits_per_pixel;
  // Rounds the row's bits up to the pad, then turns them into bytes: 3 pixels of 24 bits with a
  // pad of 32 are 72 bits, padded to 96, so 12 bytes.
  return (bits + scanline_pad - 1) / scanline_pad * scanline_pad / 8;
}

std::expected<void, std::string> convert_to_rgba(std::span<const std::uint8_t> rows,
                                                 const PixelLayout& layout, RgbaImage& image,
                                                 RowSpan span) {
  const unsigned bits = layout.bits_per_pixel;
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || layout.scanline_pad < bits ||
      layout.scanline_pad % 8 != 0) {
    return std::unexpected("pixels of " + std::to_string(bits) + " bits padded to " +
                           std::to_string(layout.scanline_pad) + " are not supported");
  }
  const std::uint32_t width = image.width;
  if (image.pixels.size() != std::size_t{width} * image.height * 4) {
    return std::unexpected("the image buffer does not hold " + std::to_string(width) + "x" +
                           std::to_string(image.height) + " pixels");
  }
  // Comparing count against height minus first keeps the sum from overflowing: with height 10,
  // first 8 and count 3, 3 > 2 is refused.
  if (span.first > image.height || span.count > image.height - span.first) {
    return std::unexpected("rows " + std::to_string(span.first) + " to " +
                           std::to_string(std::uint64_t{span.first} + span.count) +
                           " lie outside an image of " + std::to_string(image.height));
  }
  const std::size_t stride = layout.stride(width);
  if (rows.size() < stride * span.count) {
    return std::unexpected("the server sent fewer pixels than asked for");
  }

  std::uint8_t* out = image.pixels.data() + std::size_t{span.first} * width * 4;
  if (is_bgrx(layout)) {
    convert_bgrx_rows(rows.data(), stride, width, span.count, out);
  } else {
    convert_any_rows(rows.data(), stride, width, span.count, layout, out);
  }
  return {};
}

std::expected<void, std::string> convert_to_rgba(std::span<const std::uint8_t> rows,
                                                 const PixelLayout& layout, RgbaImage& image) {
  return convert_to_rgba(rows, layout, image, {0, image.height});
}

}  // namespace vantrel
