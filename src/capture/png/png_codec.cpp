#include "capture/png/png_codec.h"

#include <cstring>
#include <limits>

#include "capture/png/chunks.h"
#include "capture/png/deflate.h"

namespace vantrel {

// Level 1 with the Paeth filter on every row, chosen with bench/capture_bench.sh on
// a 4K screen of windows with text and on a photo-like one (8 threads):
//   text and UI: 23 ms, 1.24x scrot's file; libpng's default (level 6, adaptive)
//     39 ms, 0.86x; level 4 29 ms, 0.97x; NONE and UP are a little faster and
//     smaller here, SUB 11% larger, Z_RLE twice the size;
//   photo-like: 86 ms, 1.28x; NONE doubles the file, SUB and UP are 11-17%
//     larger, levels 3 and 4 take twice as long for 9% less, libpng's default 731 ms.
// Paeth is the one filter that does well on both, and the capture is what the
// user waits on, so the fastest level that keeps text within a quarter of
// scrot's file size wins.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image,
                                                                 const PngSettings& settings) {
  if (image.width == 0 || image.height == 0) {
    return std::unexpected("image is empty (" + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + ")");
  }
  const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
  if (pixel_count > std::numeric_limits<std::size_t>::max() / 4 ||
      image.pixels.size() != pixel_count * 4) {
    return std::unexpected("pixel buffer does not match " + std::to_string(image.width) + "x" +
                           std::to_string(image.height));
  }
  if (settings.level < 0 || settings.level > 9) {
    return std::unexpected("compression level " + std::to_string(settings.level) + " is not 0-9");
  }

  auto compressed = deflate_image(image, settings);
  if (!compressed) {
    return std::unexpected(compressed.error());
  }
  return write_png_chunks(image.width, image.height, *compressed);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_capture_png(const RgbaImage& image) {
  auto png = encode_png(image);
  if (!png) {
    return std::unexpected("PNG encode failed: " + png.error());
  }
  return png;
}

RgbaImage crop_image(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height) {
  RgbaImage crop{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  const std::size_t source_stride = std::size_t{image.width} * 4;
  const std::size_t crop_stride = std::size_t{width} * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(crop.pixels.data() + row * crop_stride,
                image.pixels.data() + (y + row) * source_stride + std::size_t{x} * 4, crop_stride);
  }
  return crop;
}

}  // namespace vantrel
