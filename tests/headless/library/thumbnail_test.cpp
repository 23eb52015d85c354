/*
 * Checks make_thumbnail, which reads a picture file and shrinks it by the cover-size rule into a
 * PNG. It refuses files that are broken, too large, or whose header claims more pixels than their
 * data can hold. Inputs are built in memory: write_png drives libpng for any colour type and
 * depth, the chunk helpers rewrite or split chunks with correct CRCs, zero_grey_png streams huge
 * all-zero pictures, and jpeg_of_colour saves a flat colour through gdk-pixbuf. The Thumbnail
 * fixture writes each input into a fresh temporary folder and supplies its PixbufDecoder, and
 * read_rgba8_png decodes results for pixel checks. Further tests cover stopping a job, cover_size
 * alone, and peak memory with huge file tails.
 */
#include "library/thumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <unistd.h>

#include "image_fixtures.h"
#include "platform/linux/pixbuf_decoder.h"
#include "png_read.h"

namespace vantrel {
namespace {

using Pixel = std::array<int, 4>;  // red, green, blue, alpha

// A PNG of any colour type, depth and interlacing, written by libpng; `sample` gives
// the samples of one pixel in the colour type's own channels and depth.
struct PngSpec {
  std::uint32_t width;
  std::uint32_t height;
  int colour_type;
  int bit_depth;
  // When true, the picture is written with Adam7 interlacing.
  bool interlaced = false;
  // Must return at least as many values as the colour type has channels. For palette pictures its
  // single value is the palette index.
  std::function<std::vector<int>(std::uint32_t x, std::uint32_t y)> sample;
  // Written as PLTE when not empty.
  std::vector<png_color> palette = {};
  // Written as tRNS when not empty, giving one alpha for each palette entry in order.
  std::vector<png_byte> palette_alpha = {};
};

// libpng's write callback. The io pointer is the Bytes handed to png_set_write_fn, so the whole
// file grows in memory.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes write_png(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  if (spec.bit_depth == 16) {
    png_set_swap(png);  // rows below hold host-order 16-bit samples
  }
  // Channels and row size are read from info after the header is set. For example,
  // png_get_rowbytes gives 1 byte for 8 pixels of 1-bit grey.
  const int channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<std::vector<png_byte>> rows(spec.height, std::vector<png_byte>(row_bytes));
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const std::vector<int> samples = spec.sample(x, y);
      for (int c = 0; c < channels; ++c) {
        const int value = samples[c];
        if (spec.bit_depth == 16) {
          auto* at = reinterpret_cast<std::uint16_t*>(rows[y].data()) + x * channels + c;
          *at = static_cast<std::uint16_t>(value);
        } else if (spec.bit_depth == 8) {
          rows[y][x * channels + c] = static_cast<png_byte>(value);
        } else {  // one sample a pixel, packed from the high bits
          // Below depth 8, samples are packed most significant first. At depth 1, x = 3 gives bit
          // 3 and a shift of 8 - 1 - 3 = 4, so the sample lands in bit 4 of byte 0. Rows start
          // zeroed, so |= only sets bits.
          const std::size_t bit = std::size_t{x} * spec.bit_depth;
          rows[y][bit / 8] |= static_cast<png_byte>(value << (8 - spec.bit_depth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> row_pointers;
  for (auto& row : rows) {
    row_pointers.push_back(row.data());
  }
  png_write_image(png, row_pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The PNG with its header claiming another size, its pixel data left as it was.
Bytes with_claimed_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  // In IHDR, width sits 8 bytes into the chunk and height at 12. Its 13 data bytes put the CRC at
  // 21, and the CRC covers the 17 bytes of type and data starting at 4.
  constexpr std::size_t header_at = 8;  // the IHDR chunk, right after the signature
  auto put = [&png](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      // Written big-endian, most significant byte first.
      png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
  };
  put(header_at + 8, width);
  put(header_at + 12, height);
  put(header_at + 21, static_cast<std::uint32_t>(crc32(0, png.data() + header_at + 4, 17)));
  return png;
}

// A chunk is its data length, its four-letter type, the data, then a CRC over type and data
// together, with each number big-endian.
void append_chunk(Bytes& png, const char* type, const std::uint8_t* data, std::size_t length) {
  const auto put = [&png](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  put(static_cast<std::uint32_t>(length));
  const std::size_t typed_at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data, data + length);
  put(static_cast<std::uint32_t>(crc32(0, png.data() + typed_at, static_cast<uInt>(length + 4))));
}

std::uint32_t chunk_length(const Bytes& png, std::size_t at) {
  return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
         std::uint32_t{png[at + 2]} << 8 | png[at + 3];
}

// The PNG with the last `tail` bytes of its pixel data in an IDAT chunk of their own,
// as a writer that flushes what is left at the end leaves it.
Bytes with_short_last_idat(const Bytes& png, std::size_t tail) {
  std::size_t last = 0;
  // Starting after the 8-byte signature, each chunk takes 12 bytes plus its data length. Stepping
  // by that visits every chunk, and last ends on the final IDAT.
  for (std::size_t at = 8; at < png.size(); at += 12 + chunk_length(png, at)) {
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      last = at;
    }
  }
  const std::size_t length = chunk_length(png, last);
  EXPECT_GT(length, tail);
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(last));
  // For example, a last IDAT of 5000 bytes with tail 16 becomes chunks of 4984 and 16 bytes
  // holding the same data in order. The rest of the file follows from the chunk after.
  append_chunk(out, "IDAT", png.data() + last + 8, length - tail);
  append_chunk(out, "IDAT", png.data() + last + 8 + length - tail, tail);
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(last + 12 + length), png.end());
  return out;
}

// An 8-bit grey PNG whose pixels are all 0, in IDAT chunks of 8 KiB as libpng writes
// them; made a row at a time, as pictures this large would not fit in memory whole.
// Interlaced, its rows are those of the seven passes.
Bytes zero_grey_png(std::uint32_t width, std::uint32_t height, bool interlaced = false) {
  // The 8-byte PNG signature.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Big-endian width and height, then depth 8, grey, compression and filter method 0, and the
  // interlace flag.
  const std::uint8_t header[13] = {static_cast<std::uint8_t>(width >> 24),
                                   static_cast<std::uint8_t>(width >> 16),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(height >> 24),
                                   static_cast<std::uint8_t>(height >> 16),
                                   static_cast<std::uint8_t>(height >> 8),
                                   static_cast<std::uint8_t>(height),
                                   8,
                                   PNG_COLOR_TYPE_GRAY,
                                   0,
                                   0,
                                   interlaced ? std::uint8_t{1} : std::uint8_t{0}};
  append_chunk(png, "IHDR", header, sizeof header);
  z_stream stream{};
  // Z_RLE at the fastest level deflates long runs of zeros quickly into little data.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  // The seven Adam7 passes, each given as start column, start row, and the steps between columns
  // and rows. A picture that is not interlaced is one pass over every pixel.
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  std::vector<std::uint32_t> row_widths;  // of every row of every pass, in order
  for (const Pass& pass : passes) {
    // A pass's width counts the columns x0, x0 + dx, ... below width. For width 10 the first pass
    // gives (10 + 7) / 8 = 2 and the second (10 - 4 + 7) / 8 = 1.
    const std::uint32_t pass_width =
        width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
    const std::uint32_t rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
    // A pass with no columns adds no rows at all, not even filter bytes.
    row_widths.insert(row_widths.end(), pass_width == 0 ? 0 : rows, pass_width);
  }
  // One zeroed buffer serves every row. Each row feeds only its first pass_width + 1 bytes: a
  // filter byte of 0, then zero pixels.
  std::vector<std::uint8_t> row(std::size_t{width} + 1);  // filter byte 0, then the pixels
  std::vector<std::uint8_t> chunk(8192);
  // The extra turn, where y equals the count, feeds no input and asks for Z_FINISH, flushing
  // whatever deflate still holds.
  for (std::size_t y = 0; y <= row_widths.size(); ++y) {
    const bool last = y == row_widths.size();
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row_widths[y] + 1);
    int status = Z_OK;
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t made = chunk.size() - stream.avail_out;
      if (made > 0) {
        append_chunk(png, "IDAT", chunk.data(), made);
      }
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  append_chunk(png, "IEND", nullptr, 0);
  return png;
}

// 0 or 1, scattered, so that a picture made of it does not pack into little data.
int noise_bit(std::uint32_t x, std::uint32_t y) {
  // x and y are mixed through multiplications and shifts so that neighbouring pixels get unrelated
  // low bits. Only bit 0 is returned.
  std::uint32_t h = x * 73856093u ^ y * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h & 1);
}

// Columns alternate between the two samples.
std::function<std::vector<int>(std::uint32_t, std::uint32_t)> stripes(std::vector<int> even,
                                                                      std::vector<int> odd) {
  // The lambda copies both sample lists, so it outlives the arguments.
  return [=](std::uint32_t x, std::uint32_t) { return x % 2 == 0 ? even : odd; };
}

Bytes jpeg_of_colour(int width, int height, guint32 rgba) {
  // gdk_pixbuf_fill takes 0xRRGGBBAA, and without an alpha channel the last byte is unused.
  // Quality 95 keeps decoded colours near the fill, but JPEG cases still need a tolerance.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "95", nullptr));
  g_object_unref(pixbuf);
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

class Thumbnail : public ::testing::Test {
 protected:
  Thumbnail() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-thumb.XXXXXX");
    // mkdtemp replaces XXXXXX in place, so folder_ names the created folder.
    folder_ = mkdtemp(pattern.data());
  }
  ~Thumbnail() override { std::filesystem::remove_all(folder_); }

  std::string file_of(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = folder_ / name;
    // Written in binary mode. The temporary stream closes at the end of the statement, before the
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  PixbufDecoder decoder_;
  std::filesystem::path folder_;
};

struct MadeCase {
  const char* name;
  Bytes file;
  std::uint32_t box_width;
  std::uint32_t box_height;
  std::uint32_t width;  // of the thumbnail
  std::uint32_t height;
  // Each channel of the result is compared with this within tolerance, except in the right half
  // when right_half is set.
  Pixel every_pixel;
  int tolerance;                                   // per channel
  std::optional<Pixel> right_half = std::nullopt;  // of the thumbnail, when it differs
};

// Each case's box and expected size follow the cover rule. Expected pixels follow area averaging
// weighted by alpha, so transparent pixels lend no colour. A half-transparent red picture
// therefore averages to red at alpha 128, not to dark red.
TEST_F(Thumbnail, ShrinksEveryKindOfPictureToTheMixOfItsPixels) {
  auto followed_by_ballast = [](Bytes file) {
    // Appends 4 MiB of filler after the picture.
    file.insert(file.end(), std::size_t{4} << 20, 0x5a);
    return file;
  };
  const std::vector<MadeCase> cases = {
      {"RGB stripes mix",
       write_png({8, 4, PNG_COLOR_TYPE_RGB, 8, false, stripes({255, 0, 0}, {0, 0, 255})}),
       4,
       2,
       4,
       2,
       {128, 0, 128, 255},
       1},
      {"transparent half lends no colour",
       write_png({4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                  [](std::uint32_t x, std::uint32_t) {
                    return x < 2 ? std::vector<int>{0, 0, 0, 0} : std::vector<int>{255, 0, 0, 255};
                  }}),
       1,
       1,
       1,
       1,
       {255, 0, 0, 128},
       1},
      {"a transparent left half stays transparent beside an opaque one",
       write_png({16, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                  [](std::uint32_t x, std::uint32_t) {
                    return x < 8 ? std::vector<int>{0, 0, 0, 0} : std::vector<int>{0, 90, 200, 255};
                  }}),
       4,
       2,
       4,
       2,
       {0, 0, 0, 0},
       0,
       Pixel{0, 90, 200, 255}},
      {"grey stripes",
       write_png({4, 4, PNG_COLOR_TYPE_GRAY, 8, false, stripes({0}, {255})}),
       2,
       2,
       2,
       2,
       {128, 128, 128, 255},
       1},
      {"one-bit grey",
       write_png({8, 2, PNG_COLOR_TYPE_GRAY, 1, false, stripes({0}, {1})}),
       4,
       1,
       4,
       1,
       {128, 128, 128, 255},
       1},
      {"grey with alpha",
       write_png({4, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, stripes({200, 255}, {0, 0})}),
       2,
       1,
       2,
       1,
       {200, 200, 200, 128},
       1},
      {"16-bit RGB",
       write_png({4, 2, PNG_COLOR_TYPE_RGB, 16, false, stripes({65535, 0, 0}, {0, 65535, 0})}),
       2,
       1,
       2,
       1,
       {128, 128, 0, 255},
       1},
      {"palette with a transparent entry",
       write_png({4,
                  2,
                  PNG_COLOR_TYPE_PALETTE,
                  8,
                  false,
                  stripes({0}, {1}),
                  {{0, 0, 255}, {0, 255, 0}},
                  {255, 0}}),
       2,
       1,
       2,
       1,
       {0, 0, 255, 128},
       1},
      {"interlaced, through the decoder",
       write_png({8, 8, PNG_COLOR_TYPE_RGB, 8, true,
                  [](std::uint32_t, std::uint32_t) {
                    return std::vector<int>{10, 200, 90};
                  }}),
       4,
       4,
       4,
       4,
       {10, 200, 90, 255},
       1},
      {"JPEG, through the decoder",
       jpeg_of_colour(16, 16, 0x3080c0ff),
       4,
       4,
       4,
       4,
       {0x30, 0x80, 0xc0, 255},
       6},
      // libpng writes its pixel data in IDAT chunks of 8 KiB: every one counts.
      {"a screen in many IDAT chunks, the last one small",
       with_short_last_idat(write_png({1920, 1080, PNG_COLOR_TYPE_RGB, 8, false,
                                       [](std::uint32_t x, std::uint32_t y) {
                                         const int n = noise_bit(x, y);
                                         // With the noise bit n, each pair of neighbouring columns
                                         // sums red to 255 and blue to 255 - n, so their mix is
                                         // near 128, 0, 128. The noise keeps the data from packing
                                         // into just a few chunks.
                                         return x % 2 == 0 ? std::vector<int>{255 - n, n, 0}
                                                           : std::vector<int>{n, n, 255 - n};
                                       }}),
                            16),
       320,
       180,
       320,
       180,
       {128, 0, 128, 255},
       1},
      {"size covers the box in the picture's shape",
       write_png({300, 100, PNG_COLOR_TYPE_RGB, 8, false,
                  [](std::uint32_t, std::uint32_t) {
                    return std::vector<int>{1, 2, 3};
                  }}),
       30,
       30,
       90,
       30,
       {1, 2, 3, 255},
       0},
      {"shrunk, followed by other bytes",
       followed_by_ballast(jpeg_of_colour(80, 40, 0x3080c0ff)),
       40,
       20,
       40,
       20,
       {0x30, 0x80, 0xc0, 255},
       6},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same file name, replacing the previous case's file.
    auto made = make_thumbnail(decoder_, file_of("picture", c.file), c.box_width, c.box_height);
    ASSERT_TRUE(made) << made.error();
    // Under 64 KiB, so filler after a picture must not be carried into the result.
    EXPECT_LT(made->size(), std::size_t{64} << 10) << "a thumbnail is the picture alone";
    auto image = testing::read_rgba8_png(*made);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    for (std::size_t i = 0; i < image->pixels.size(); ++i) {
      // i / 4 is the pixel index and % width gives its column. Columns from width / 2 on count as
      // the right half, for example columns 2 and 3 when width is 4.
      const bool right = i / 4 % image->width >= image->width / 2;
      const Pixel& pixel = right && c.right_half ? *c.right_half : c.every_pixel;
      ASSERT_NEAR(image->pixels[i], pixel[i % 4], c.tolerance) << "byte " << i;
    }
  }
}

TEST_F(Thumbnail, APictureNoLargerThanTheBoxIsAnsweredAsItIs) {
  const Bytes png =
      write_png({20, 10, PNG_COLOR_TYPE_RGB, 8, false, stripes({1, 2, 3}, {4, 5, 6})});
  const Bytes jpeg = jpeg_of_colour(20, 10, 0x102030ff);
  // What follows the picture in its file is none of the picture's.
  auto followed_by_ballast = [](Bytes file) {
    file.insert(file.end(), std::size_t{4} << 20, 0x5a);
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    Bytes picture;
  };
  const std::vector<Case> cases = {
      {"PNG", png, png},
      {"JPEG", jpeg, jpeg},
      {"PNG followed by other bytes", followed_by_ballast(png), png},
      {"JPEG followed by other bytes", followed_by_ballast(jpeg), jpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One side within the box is enough: the other could only grow.
    auto made = make_thumbnail(decoder_, file_of("small", c.file), 40, 10);
    ASSERT_TRUE(made) << made.error();
    // The answer must be the picture's own bytes exactly, with the appended filler dropped.
    EXPECT_EQ(*made, c.picture);
  }
}

TEST_F(Thumbnail, WhatIsNoWholePictureIsAnError) {
  Bytes png =
      write_png({64, 64, PNG_COLOR_TYPE_RGB, 8, false, [](std::uint32_t x, std::uint32_t y) {
                   return std::vector<int>{int(x * 3 % 256), int(y * 7 % 256), 9};
                 }});
  Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  Bytes text = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  const std::string missing = (folder_ / "missing.png").string();
  struct Case {
    const char* name;
    std::string path;
    std::string starts_with;
  };
  // A file that was read but does not decode whole gets the "Failed to make a thumbnail of"
  // prefix. A file that cannot be read at all gets "Failed to read file", the path, and the
  // system's reason.
  const std::vector<Case> cases = {
      {"truncated PNG", file_of("cut.png", cut), "Failed to make a thumbnail of "},
      {"not a picture", file_of("notes.png", text), "Failed to make a thumbnail of "},
      {"empty file", file_of("empty.png", {}), "Failed to make a thumbnail of "},
      {"missing file", missing, "Failed to read file " + missing + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_thumbnail(decoder_, c.path, 8, 8);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with(c.starts_with)) << made.error();
  }
}

TEST_F(Thumbnail, AFileThatWouldTakeTooMuchMemoryIsRefused) {
  auto blank = [](int colour_type, bool interlaced) {
    return write_png({8, 8, colour_type, 8, interlaced, [](std::uint32_t, std::uint32_t) {
                        return std::vector<int>{0, 0, 0, 0};
                      }});
  };
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t box_side;
    std::string cause;
  };
  // The data check also applies when no shrinking is needed, as the 4096x4000 picture in a 4096
  // box shows, and to interlaced headers. For the last case, a 4096 box gives a cover size of
  // 34133x4096. That is about 139.8 million pixels, which at 4 bytes each is the 559 MB.
  const std::vector<Case> cases = {
      // within the pixel bound, but 256 MB of pixels that the data could never fill
      {"shrunk", with_claimed_size(blank(PNG_COLOR_TYPE_RGB_ALPHA, false), 8000, 8000), 4096,
       "the file holds too little data for a picture of 8000x8000 pixels"},
      {"within the box", with_claimed_size(blank(PNG_COLOR_TYPE_GRAY, false), 4096, 4000), 4096,
       "the file holds too little data for a picture of 4096x4000 pixels"},
      {"interlaced", with_claimed_size(blank(PNG_COLOR_TYPE_RGB, true), 8000, 8000), 256,
       "the file holds too little data for a picture of 8000x8000 pixels"},
      // whole and true to its header, but its thumbnail alone would take 559 MB
      {"a thumbnail beyond the memory bound", zero_grey_png(100000, 12000), 4096,
       "a picture of 100000x12000 pixels is too large for a thumbnail (at most 67108864 pixels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file_of("claims.png", c.file);
    auto made = make_thumbnail(decoder_, path, c.box_side, c.box_side);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Failed to make a thumbnail of " + path + ": " + c.cause);
  }
}

// Such pictures pass the data check (their data is what zeros deflate to) and would
// hold a worker for seconds to minutes, or a decoder's memory for the whole picture.
TEST_F(Thumbnail, APictureOfMorePixelsThanTheBoundIsRefusedBeforeItIsDecoded) {
  // The message above puts max_thumbnail_pixels at 67108864, which is 8192 times 8192. A picture
  // exactly at the bound is made, and one more column (8193x8192) or row (8192x8193) is refused.
  const std::string over_the_bound = " pixels is too large for a thumbnail (at most " +
                                     std::to_string(max_thumbnail_pixels) + " pixels)";
  auto gif = [](std::uint32_t width, std::uint32_t height) {
    const fixtures::Bytes file = fixtures::gif(width, height);
    return Bytes(file.begin(), file.end());
  };
  struct Case {
    const char* name;
    Bytes file;
    std::string cause;
  };
  // The three cases reach the size check by different routes: row-by-row shrinking, the decoder
  // for an interlaced PNG, and the decoder for a GIF.
  const std::vector<Case> cases = {
      {"shrunk row by row", zero_grey_png(8193, 8192), "a picture of 8193x8192" + over_the_bound},
      {"interlaced, for the decoder", zero_grey_png(8192, 8193, true),
       "a picture of 8192x8193" + over_the_bound},
      {"through the decoder", gif(10000, 10000), "a picture of 10000x10000" + over_the_bound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file_of("bomb", c.file);
    auto made = make_thumbnail(decoder_, path, 256, 256);
    ASSERT_FALSE(made) << "made a thumbnail of " << made->size() << " bytes";
    EXPECT_EQ(made.error(), "Failed to make a thumbnail of " + path + ": " + c.cause);
  }

  // An 8192 square in a 64x64 box scales by 64 / 8192, giving 64x64.
  auto at_the_bound = make_thumbnail(decoder_, file_of("large", zero_grey_png(8192, 8192)), 64, 64);
  ASSERT_TRUE(at_the_bound) << at_the_bound.error();
  auto image = testing::read_rgba8_png(*at_the_bound);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 64u);
}

TEST_F(Thumbnail, AJobAskedToStopGivesUpInsteadOfDecoding) {
  std::stop_source quitting;
  // The stop is requested before the call. So row-by-row shrinking, an interlaced PNG and a JPEG
  // through the decoder must each give up and answer quitting_text.
  quitting.request_stop();
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"shrunk row by row", zero_grey_png(2000, 2000)},
      {"interlaced, through the decoder", zero_grey_png(2000, 2000, true)},
      {"JPEG, through the decoder", jpeg_of_colour(2000, 2000, 0x3080c0ff)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    auto made = make_thumbnail_from_bytes(decoder_, file, 16, 16, quitting.get_token());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), quitting_text);
  }
}

// The process's resident memory, and its peak since the last reset, in bytes.
std::uint64_t status_field_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      // A line reads as the field name, a colon, spaces, the number and "kB". stoull skips the
      // spaces and stops before " kB", and shifting by 10 turns kB into bytes.
      return std::stoull(line.substr(field.size() + 1)) << 10;
    }
  }
  ADD_FAILURE() << field << " not in /proc/self/status";
  return 0;
}

void reset_peak_memory() {
  // Resets VmHWM to the current resident size, so the peak read afterwards covers only the work
  // that follows.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A small picture ahead of 400 MB of something else, as a file that was appended to
// or a hostile one; the tail is a hole, so the file costs no disk and no time to make.
TEST_F(Thumbnail, APictureFollowedByHundredsOfMegabytesCostsOnlyWhatItsPixelsDo) {
  constexpr std::uint64_t tail = std::uint64_t{400} << 20;
  auto bytes_of = [](const fixtures::Bytes& file) { return Bytes(file.begin(), file.end()); };
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"PNG", write_png({1, 1, PNG_COLOR_TYPE_RGB, 8, false,
                         [](std::uint32_t, std::uint32_t) {
                           return std::vector<int>{200, 30, 60};
                         }})},
      {"JPEG", jpeg_of_colour(20, 10, 0x3080c0ff)},
      {"GIF", bytes_of(fixtures::gif(1, 1))},
      {"BMP", bytes_of(fixtures::bmp(2, 2))},
  };
  for (const auto& [name, picture] : cases) {
    SCOPED_TRACE(name);
    const std::string path = file_of("heavy", picture);
    // truncate extends the file with a 400 MiB hole after the picture, which reads back as zeros.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(picture.size() + tail)), 0);
    reset_peak_memory();
    const std::uint64_t before = status_field_bytes("VmRSS");
    auto made = make_thumbnail(decoder_, path, 40, 40);
    const std::uint64_t peak = status_field_bytes("VmHWM");
    ASSERT_TRUE(made) << made.error();
    // Only the PNG must come back as its own bytes. The other kinds are checked only for success
    // and for memory.
    if (name == std::string("PNG")) {
      EXPECT_EQ(*made, picture) << "the picture alone";
    }
    // At most 32 MiB of growth, far below the 400 MiB tail, so the tail must not be held in
    // memory.
    EXPECT_LT(peak - before, std::uint64_t{32} << 20)
        << "peak memory grew by " << (peak - before) / 1000000 << " MB";
  }
}

// The cover size is the smallest size in the picture's shape that covers the box, and never larger
// than the picture. For example, 3840x2160 in a 300x300 box scales by the larger ratio 300 / 2160,
// so the width is 3840 * 300 / 2160 = 533.3, cut to 533. Likewise 10000x10 in a 1x1 box scales by
// 1 / 10, giving 1000x1.
TEST(CoverSize, CoversTheBoxInThePicturesShapeAndNeverGrows) {
  struct Case {
    ImageSize picture;
    std::uint32_t box_width;
    std::uint32_t box_height;
    ImageSize cover;
  };
  const std::vector<Case> cases = {
      {{3840, 2160}, 320, 180, {320, 180}},
      {{3840, 2160}, 300, 300, {533, 300}},
      {{100, 50}, 30, 30, {60, 30}},
      {{1000, 3}, 10, 10, {1000, 3}},  // one side already inside: nothing to shrink
      {{10, 10}, 100, 100, {10, 10}},
      {{10000, 10}, 1, 1, {1000, 1}},
      {{7, 7}, 3, 3, {3, 3}},
  };
  for (const Case& c : cases) {
    const ImageSize cover = cover_size(c.picture, c.box_width, c.box_height);
    EXPECT_EQ(cover.width, c.cover.width) << c.picture.width << "x" << c.picture.height;
    EXPECT_EQ(cover.height, c.cover.height) << c.picture.width << "x" << c.picture.height;
  }
}

}  // namespace
}  // namespace vantrel
