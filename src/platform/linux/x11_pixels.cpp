#include "platform/linux/x11_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

struct Channel {
  std::uint32_t mask;
  int shift;
  int bits;
};

Channel channel_of(std::uint32_t mask) {
  return {mask, mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
}

std::uint8_t channel_value(std::uint32_t pixel, const Channel& channel) {
  if (channel.bits == 0)
    return 0;
  const std::uint32_t value = (pixel & channel.mask) >> channel.shift;
  if (channel.bits >= 8)
    return static_cast<std::uint8_t>(value >> (channel.bits - 8));
  const std::uint32_t max = (1u << channel.bits) - 1;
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
                       std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* image) {
  for (std::uint32_t row = first_row; row < end_row; ++row) {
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
                      std::uint32_t first_row, std::uint32_t end_row, const PixelLayout& layout,
                      std::uint8_t* image) {
  const Channel red = channel_of(layout.red_mask);
  const Channel green = channel_of(layout.green_mask);
  const Channel blue = channel_of(layout.blue_mask);
  const unsigned bytes = layout.bits_per_pixel / 8;
  for (std::uint32_t row = first_row; row < end_row; ++row) {
    const std::uint8_t* in = rows + row * stride;
    std::uint8_t* out = image + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4, in += bytes) {
      std::uint32_t pixel = 0;
      for (unsigned i = 0; i < bytes; ++i) {
        if (layout.lsb_first)
          pixel |= std::uint32_t{in[i]} << (8 * i);
        else
          pixel = (pixel << 8) | in[i];
      }
      out[0] = channel_value(pixel, red);
      out[1] = channel_value(pixel, green);
      out[2] = channel_value(pixel, blue);
      out[3] = 255;
    }
  }
}

void convert_band(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
                  std::uint32_t first_row, std::uint32_t end_row, const PixelLayout& layout,
                  std::uint8_t* image) {
  if (is_bgrx(layout))
    convert_bgrx_rows(rows, stride, width, first_row, end_row, image);
  else
    convert_any_rows(rows, stride, width, first_row, end_row, layout, image);
}

}  // namespace

std::size_t PixelLayout::stride(std::uint32_t width) const {
  const std::size_t bits = std::size_t{width} * bits_per_pixel;
  return (bits + scanline_pad - 1) / scanline_pad * scanline_pad / 8;
}

std::expected<void, std::string> convert_to_rgba(std::span<const std::uint8_t> rows,
                                                 const PixelLayout& layout, RgbaImage& image) {
  const unsigned bits = layout.bits_per_pixel;
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || layout.scanline_pad < bits ||
      layout.scanline_pad % 8 != 0)
    return std::unexpected("pixels of " + std::to_string(bits) + " bits padded to " +
                           std::to_string(layout.scanline_pad) + " are not supported");
  const std::uint32_t width = image.width;
  const std::uint32_t height = image.height;
  if (image.pixels.size() != std::size_t{width} * height * 4)
    return std::unexpected("the image buffer does not hold " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels");
  const std::size_t stride = layout.stride(width);
  if (rows.size() < stride * height)
    return std::unexpected("the server sent fewer pixels than asked for");

  // A 4K screen is 33 MB to touch: bands of rows on a few threads halve its time.
  // Below 8 MB a band, or past four, starting and scheduling a thread costs more
  // than it saves (bench/capture_bench.sh).
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const auto bands = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      image.pixels.size() >> 23, 1, std::min<std::uint64_t>({cores, 4, std::max(height, 1u)})));
  std::vector<std::jthread> workers;
  for (std::uint32_t band = 1; band < bands; ++band) {
    workers.emplace_back(convert_band, rows.data(), stride, width, height * band / bands,
                         height * (band + 1) / bands, std::cref(layout), image.pixels.data());
  }
  convert_band(rows.data(), stride, width, 0, height / bands, layout, image.pixels.data());
  return {};
}

}  // namespace vantrel
