/*
 * Decodes PNG bytes with libpng's simplified memory API. read_rgba8_png accepts only images
 * already stored as 8-bit RGBA. read_png_as_rgba8 asks libpng to convert any input to that format.
 * coordinate_pattern builds images whose pixels encode their own position.
 */
#include "png_read.h"

#include <png.h>

namespace vantrel::testing {

std::expected<RgbaImage, std::string> read_rgba8_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return std::unexpected(std::string(image.message));
  }
  // Returns an error instead of converting, so an image stored in any other format fails this
  // check.
  if (image.format != PNG_FORMAT_RGBA) {
    png_image_free(&image);
    return std::unexpected("not 8-bit RGBA: format " + std::to_string(image.format));
  }
  RgbaImage out{image.width, image.height,
                PixelBuffer(std::size_t{image.width} * image.height * 4)};
  // A zero row stride lets libpng compute it from the width and format.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    return std::unexpected(std::string(image.message));
  }
  return out;
}

std::expected<RgbaImage, std::string> read_png_as_rgba8(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return std::unexpected(std::string(image.message));
  }
  // Setting the wanted format before finishing the read makes libpng convert the image, adding
  // opaque alpha where the source has none.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height,
                PixelBuffer(std::size_t{image.width} * image.height * 4)};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    return std::unexpected(std::string(image.message));
  }
  return out;
}

RgbaImage coordinate_pattern(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      pixel[0] = static_cast<std::uint8_t>(x);
      pixel[1] = static_cast<std::uint8_t>(y);
      // Adds the high bits of x and y so that coordinates 256 apart still differ. At x = 300, y =
      // 5: 16 + 0 + (300 ^ 5 = 297) = 313, stored as 57, while red is 44.
      pixel[2] = static_cast<std::uint8_t>((x >> 8) * 16 + (y >> 8) + (x ^ y));
      pixel[3] = alpha;
    }
  }
  return image;
}

}  // namespace vantrel::testing
