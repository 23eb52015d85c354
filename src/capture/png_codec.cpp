#include "capture/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <limits>

namespace vantrel {
namespace {

struct WriteTarget {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void append_output(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  target->out->insert(target->out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng reports errors by calling this and never returning; the jump lands in
// `encode_rows`, whose frame holds only trivially destructible locals.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
  target->error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

int libpng_filter(PngFilter filter) {
  switch (filter) {
    case PngFilter::none:
      return PNG_FILTER_NONE;
    case PngFilter::sub:
      return PNG_FILTER_SUB;
    case PngFilter::up:
      return PNG_FILTER_UP;
    case PngFilter::average:
      return PNG_FILTER_AVG;
    case PngFilter::paeth:
      return PNG_FILTER_PAETH;
    case PngFilter::adaptive:
      return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

bool encode_rows(png_structp png, png_infop info, const RgbaImage& image,
                 const PngSettings& settings) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, libpng_filter(settings.filter));
  png_set_compression_level(png, settings.level);
  png_set_compression_strategy(png, settings.run_length_only ? Z_RLE : Z_DEFAULT_STRATEGY);
  // Fewer, larger hand-offs from zlib to the output vector.
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t row = 0; row < image.height; ++row)
    png_write_row(png, image.pixels.data() + row * stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

// Level 1 with the SUB filter on every row, measured on 4K screens of text and UI
// (bench/capture_bench --encoders): the adaptive filter costs about 3x the time for a
// file within a few percent; levels above 1 buy 5-10% smaller files for 2-4x the
// time; NONE and UP are no faster than SUB but larger; Z_RLE is faster still but
// its files are a third larger than scrot's on text. Capture waits on this, so
// speed wins where the size barely moves.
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

  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{image.width} * image.height / 2 + 1024);
  WriteTarget target{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_png_error, on_png_warning);
  if (png == nullptr)
    return std::unexpected("cannot create the encoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("cannot create the encoder");
  }
  png_set_write_fn(png, &target, append_output, flush_nothing);
  const bool encoded = encode_rows(png, info, image, settings);
  png_destroy_write_struct(&png, &info);
  if (!encoded)
    return std::unexpected(target.error);
  return out;
}

RgbaImage crop_image(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height) {
  RgbaImage crop{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const std::size_t source_stride = std::size_t{image.width} * 4;
  const std::size_t crop_stride = std::size_t{width} * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(crop.pixels.data() + row * crop_stride,
                image.pixels.data() + (y + row) * source_stride + std::size_t{x} * 4, crop_stride);
  }
  return crop;
}

}  // namespace vantrel
