#include "library/thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "base/files.h"
#include "capture/png/png_codec.h"
#include "library/upload_queue.h"

namespace vantrel {
namespace {

std::string failure_text(std::string_view filepath, std::string_view cause) {
  return "Failed to make a thumbnail of " + std::string(filepath) + ": " + std::string(cause);
}

// Checked before a pixel is decoded. It also keeps every thumbnail, never larger than
// its picture, within 256 MiB of pixels.
std::expected<void, std::string> within_pixel_bound(ImageSize picture) {
  if (std::uint64_t{picture.width} * picture.height > max_thumbnail_pixels) {
    return std::unexpected("a picture of " + std::to_string(picture.width) + "x" +
                           std::to_string(picture.height) +
                           " pixels is too large for a thumbnail (at most " +
                           std::to_string(max_thumbnail_pixels) + " pixels)");
  }
  return {};
}

// No picture of the five formats needs more than 8 bytes a pixel (a 16-bit RGBA
// PNG stored uncompressed); the room is for what headers and metadata may carry.
std::uint64_t picture_byte_budget(ImageSize picture) {
  constexpr std::uint64_t metadata_room = std::uint64_t{4} << 20;
  return std::uint64_t{picture.width} * picture.height * 8 + metadata_room;
}

// The part of the file that holds its picture, read only once the header has shown
// a picture within the pixel bound: a file far heavier than its pixels costs no
// more memory than they do.
std::expected<Bytes, std::string> read_picture(std::string_view filepath) {
  const auto unreadable = [filepath](std::string_view cause) {
    return std::unexpected("Failed to read file " + std::string(filepath) + ": " +
                           std::string(cause));
  };
  if (holds_nul(filepath)) {
    return unreadable(nul_in_path);
  }
  auto file = open_regular_file(std::filesystem::path(filepath));
  if (!file) {
    return unreadable(file.error());
  }
  const auto format = image_format_of_content(file->fd());
  if (!format) {
    return std::unexpected(
        failure_text(filepath, "the file holds no PNG, JPEG, GIF, BMP or WebP picture"));
  }
  auto picture = read_image_size(file->fd(), *format);
  if (!picture) {
    return std::unexpected(failure_text(filepath, picture.error()));
  }
  if (auto bounded = within_pixel_bound(*picture); !bounded) {
    return std::unexpected(failure_text(filepath, bounded.error()));
  }
  const PictureExtent extent = picture_extent(file->fd(), *format, file->size());
  if (extent.length > picture_byte_budget(*picture)) {
    return std::unexpected(failure_text(
        filepath, "the file holds " + std::to_string(extent.length) +
                      " bytes, more than a picture of " + std::to_string(picture->width) + "x" +
                      std::to_string(picture->height) + " pixels needs"));
  }
  auto bytes = file->read_part(0, static_cast<std::size_t>(extent.length));
  if (!bytes) {
    return unreadable(bytes.error());
  }
  if (extent.needs_gif_trailer) {
    bytes->push_back(0x3B);
  }
  return bytes;
}

bool same_size(ImageSize a, ImageSize b) {
  return a.width == b.width && a.height == b.height;
}

// A picture answered as its own file costs the page what the file weighs. A file
// heavier than its pixels, with room for what a header may carry, holds something
// else besides, and its picture is encoded afresh instead.
bool answerable_as_it_is(std::size_t file_size, ImageSize picture) {
  constexpr std::uint64_t header_room = 64 << 10;
  return file_size <= std::uint64_t{picture.width} * picture.height * 4 + header_room;
}

// Sums the source rows that fall into one output row at a time, colour weighted by
// alpha so that transparent pixels lend no colour to the edges they border.
class RowShrinker {
 public:
  RowShrinker(ImageSize source, ImageSize out)
      : source_(source),
        out_{out.width, out.height, PixelBuffer(std::size_t{out.width} * out.height * 4)},
        column_of_(source.width),
        sums_(std::size_t{out.width} * fields) {
    for (std::uint32_t x = 0; x < source.width; ++x) {
      column_of_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * out.width / source.width);
    }
  }

  // Source row `y` of 8-bit RGBA; rows come top to bottom.
  void add_row(std::uint32_t y, const std::uint8_t* pixels) {
    const auto out_row =
        static_cast<std::uint32_t>(std::uint64_t{y} * out_.height / source_.height);
    if (out_row != row_) {
      finish_row();
      row_ = out_row;
    }
    for (std::uint32_t x = 0; x < source_.width; ++x, pixels += 4) {
      std::uint64_t* sum = &sums_[std::size_t{column_of_[x]} * fields];
      const std::uint32_t alpha = pixels[3];
      sum[0] += pixels[0] * alpha;
      sum[1] += pixels[1] * alpha;
      sum[2] += pixels[2] * alpha;
      sum[3] += alpha;
      sum[4] += 1;
    }
  }

  RgbaImage finish() {
    finish_row();
    return std::move(out_);
  }

 private:
  static constexpr std::size_t fields = 5;  // red, green, blue (each times alpha), alpha, count

  void finish_row() {
    std::uint8_t* out = out_.pixels.data() + std::size_t{row_} * out_.width * 4;
    for (std::uint32_t x = 0; x < out_.width; ++x, out += 4) {
      std::uint64_t* sum = &sums_[std::size_t{x} * fields];
      const std::uint64_t alpha = sum[3];
      const std::uint64_t count = sum[4];
      for (int channel = 0; channel < 3; ++channel) {
        out[channel] =
            alpha == 0 ? 0 : static_cast<std::uint8_t>((sum[channel] + alpha / 2) / alpha);
      }
      out[3] = count == 0 ? 0 : static_cast<std::uint8_t>((alpha + count / 2) / count);
      std::fill_n(sum, fields, 0);
    }
  }

  ImageSize source_;
  RgbaImage out_;
  std::vector<std::uint32_t> column_of_;
  std::vector<std::uint64_t> sums_;
  std::uint32_t row_ = 0;
};

// What libpng reads from and where its errors go. libpng reports an error by
// jumping back to the reading function that set the jump point; the functions that
// set one hold nothing that would need undoing.
struct PngSource {
  std::span<const std::uint8_t> file;
  std::size_t offset = 0;
  char error[200] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->error, sizeof source->error, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->file.size() - source->offset) {
    png_error(png, "the file ends before its picture does");
  }
  std::memcpy(out, source->file.data() + source->offset, length);
  source->offset += length;
}

bool read_png_header(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_read_info(png, info);
  return true;
}

// Every colour type and depth arrives as 8-bit RGBA.
bool shrink_png_rows(png_structp png, png_infop info, std::uint32_t height, std::uint8_t* row,
                     RowShrinker* shrinker, const std::stop_token& stop) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{png_get_image_width(png, info)} * 4) {
    png_error(png, "the picture does not read as 8-bit RGBA");
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    if (stop.stop_requested()) {
      png_error(png, quitting_text.data());
    }
    png_read_row(png, row, nullptr);
    shrinker->add_row(y, row);
  }
  return true;
}

std::uint32_t big_endian_32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// The bytes of the file's IDAT chunks, which alone hold its pixels; counting stops
// where the chunks stop making sense.
std::uint64_t pixel_data_bytes(std::span<const std::uint8_t> file) {
  std::uint64_t total = 0;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = big_endian_32(file.data() + at);
    if (length > file.size() - at - 12) {
      break;
    }
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
      total += length;
    }
    at += 12 + std::size_t{length};
  }
  return total;
}

// Deflate packs at best 258 bytes into two bits, so a header may claim far more
// than its pixel data could ever unpack to; such a header is refused before any
// memory is reserved for its picture.
bool could_hold(std::span<const std::uint8_t> file, ImageSize picture, int bits_per_pixel) {
  constexpr std::uint64_t deflate_best_ratio = 1032;
  const std::uint64_t claimed = std::uint64_t{picture.width} * picture.height *
                                static_cast<std::uint64_t>(bits_per_pixel) / 8;
  return claimed <= pixel_data_bytes(file) * deflate_best_ratio;
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// What the PNG path makes of a file: a thumbnail, the file itself, or a hand-over to
// the decoder for what it does not shrink row by row.
struct PngThumbnail {
  enum class Kind { made, file_itself, not_streamed } kind;
  Bytes png;
};

std::expected<PngThumbnail, std::string> png_thumbnail(std::span<const std::uint8_t> file,
                                                       std::uint32_t box_width,
                                                       std::uint32_t box_height,
                                                       const std::stop_token& stop) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    return PngThumbnail{PngThumbnail::Kind::not_streamed, {}};
  }
  PngSource source{file};
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_png_error, on_png_warning);
  if (!reader.png) {
    return std::unexpected("libpng cannot start");
  }
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) {
    return std::unexpected("libpng cannot start");
  }
  png_set_read_fn(reader.png, &source, read_png_bytes);
  if (!read_png_header(reader.png, reader.info)) {
    return std::unexpected(std::string(source.error));
  }
  const ImageSize picture{png_get_image_width(reader.png, reader.info),
                          png_get_image_height(reader.png, reader.info)};
  if (!could_hold(
          file, picture,
          png_get_bit_depth(reader.png, reader.info) * png_get_channels(reader.png, reader.info))) {
    return std::unexpected("the file holds too little data for a picture of " +
                           std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                           " pixels");
  }
  if (auto bounded = within_pixel_bound(picture); !bounded) {
    return std::unexpected(std::move(bounded.error()));
  }
  if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) {
    return PngThumbnail{PngThumbnail::Kind::not_streamed, {}};
  }
  const ImageSize out = cover_size(picture, box_width, box_height);
  if (same_size(out, picture) && answerable_as_it_is(file.size(), picture)) {
    return PngThumbnail{PngThumbnail::Kind::file_itself, {}};
  }
  RowShrinker shrinker(picture, out);
  std::vector<std::uint8_t> row(std::size_t{picture.width} * 4);
  if (!shrink_png_rows(reader.png, reader.info, picture.height, row.data(), &shrinker, stop)) {
    return std::unexpected(std::string(source.error));
  }
  auto encoded = encode_png(shrinker.finish());
  if (!encoded) {
    return std::unexpected(std::move(encoded.error()));
  }
  return PngThumbnail{PngThumbnail::Kind::made, std::move(*encoded)};
}

std::expected<Bytes, std::string> decoded_thumbnail(const ImageDecoder& decoder, Bytes file,
                                                    std::uint32_t box_width,
                                                    std::uint32_t box_height,
                                                    const std::stop_token& stop) {
  auto picture = decoder.picture_size(file);
  if (!picture) {
    return std::unexpected(std::move(picture.error()));
  }
  if (auto bounded = within_pixel_bound(*picture); !bounded) {
    return std::unexpected(std::move(bounded.error()));
  }
  const ImageSize out = cover_size(*picture, box_width, box_height);
  if (same_size(out, *picture) && answerable_as_it_is(file.size(), *picture)) {
    return file;
  }
  auto image = decoder.decode_at_size(file, out.width, out.height, stop);
  if (!image) {
    return std::unexpected(stop.stop_requested() ? std::string(quitting_text)
                                                 : std::move(image.error()));
  }
  return encode_png(*image);
}

// A side of the box the page shows a thumbnail in.
std::expected<std::uint32_t, std::string> read_box_side(std::string_view json) {
  auto side = read_u32(json);
  if (side && (*side == 0 || *side > max_thumbnail_side)) {
    return std::unexpected("a box side is from 1 to " + std::to_string(max_thumbnail_side) +
                           " pixels, not " + std::to_string(*side));
  }
  return side;
}

}  // namespace

ImageSize cover_size(ImageSize picture, std::uint32_t box_width, std::uint32_t box_height) {
  if (picture.width == 0 || picture.height == 0) {
    return picture;
  }
  const double factor = std::min(1.0, std::max(static_cast<double>(box_width) / picture.width,
                                               static_cast<double>(box_height) / picture.height));
  auto side = [factor](std::uint32_t length) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(length * factor)));
  };
  return ImageSize{side(picture.width), side(picture.height)};
}

std::expected<Bytes, std::string> make_thumbnail(const ImageDecoder& decoder,
                                                 std::string_view filepath, std::uint32_t box_width,
                                                 std::uint32_t box_height, std::stop_token stop) {
  auto file = read_picture(filepath);
  if (!file) {
    return std::unexpected(std::move(file.error()));
  }
  auto made =
      make_thumbnail_from_bytes(decoder, std::move(*file), box_width, box_height, std::move(stop));
  if (!made) {
    return std::unexpected(failure_text(filepath, made.error()));
  }
  return made;
}

std::expected<Bytes, std::string> make_thumbnail_from_bytes(const ImageDecoder& decoder, Bytes file,
                                                            std::uint32_t box_width,
                                                            std::uint32_t box_height,
                                                            std::stop_token stop) {
  auto streamed = png_thumbnail(file, box_width, box_height, stop);
  if (!streamed) {
    return std::unexpected(std::move(streamed.error()));
  }
  switch (streamed->kind) {
    case PngThumbnail::Kind::made:
      return std::move(streamed->png);
    case PngThumbnail::Kind::file_itself:
      return file;
    case PngThumbnail::Kind::not_streamed:
      break;
  }
  return decoded_thumbnail(decoder, std::move(file), box_width, box_height, stop);
}

std::vector<Command> thumbnail_commands() {
  return {
      make_command(
          "read_thumbnail",
          [](CommandContext& context, std::string filepath, std::uint32_t width,
             std::uint32_t height) -> CommandOutcome {
            if (context.image_decoder == nullptr) {
              return CommandAnswer(std::unexpected(std::string("no image decoder is available")));
            }
            return WorkerJob([decoder = context.image_decoder, filepath = std::move(filepath),
                              width, height](std::stop_token stop) -> CommandAnswer {
              if (auto held = check_library_file(filepath); !held) {
                return std::unexpected(std::move(held.error()));
              }
              return reply(make_thumbnail(*decoder, filepath, width, height, std::move(stop)));
            });
          },
          Required<std::string>{"filepath", read_text},
          Required<std::uint32_t>{"width", read_box_side},
          Required<std::uint32_t>{"height", read_box_side}),
  };
}

}  // namespace vantrel
