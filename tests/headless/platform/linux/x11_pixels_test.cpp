/*
 * Checks convert_to_rgba, which turns row data in an X server's pixel layout into 8-bit RGBA with
 * alpha 255, and PixelStore, whose allocator supplies the storage of a PixelBuffer. Each
 * conversion test first fills the target with 0xab bytes, so any byte the converter skips shows up
 * as a mismatch. The cases cover whole images, images converted strip by strip through a RowSpan
 * of first row and row count, and inputs that must be refused with a message. The store test
 * checks that freed storage of one size is handed out again and that a size change lets it go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/linux/x11_pixels.h"

namespace vantrel {
namespace {

// Layouts of the pixel formats X servers send, as their connection setup states them.
constexpr PixelLayout bgrx{32, 32, true, 0xff0000, 0xff00, 0xff};
// Same masks as bgrx, but each pixel's bytes arrive most significant first, so 5a 10 20 30 still
// reads as red 0x10, green 0x20, blue 0x30.
constexpr PixelLayout xrgb_msb_first{32, 32, false, 0xff0000, 0xff00, 0xff};
// 24 bits per pixel in rows padded to 32 bits: three pixels take 9 bytes, and the stride rounds
// that up to 12.
constexpr PixelLayout bgr_packed{24, 32, true, 0xff0000, 0xff00, 0xff};
// Five bits of red, six of green and five of blue in one 16-bit pixel, so each channel has to be
// scaled up to 0..255.
constexpr PixelLayout rgb565{16, 32, true, 0xf800, 0x07e0, 0x001f};
constexpr PixelLayout rgb555_msb_first{16, 32, false, 0x7c00, 0x03e0, 0x001f};
// Ten bits per channel: the expected output keeps each channel's top 8 bits, so a 10-bit value of
// 4 becomes 1.
constexpr PixelLayout rgb30{32, 32, true, 0x3ff00000, 0x000ffc00, 0x000003ff};

RgbaImage garbage_image(std::uint32_t width, std::uint32_t height) {
  // Width is widened to size_t before multiplying, so the byte count of a large image can't
  // overflow 32 bits.
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  // A byte the converter never writes keeps 0xab and fails the comparison.
  std::memset(image.pixels.data(), 0xab, image.pixels.size());
  return image;
}

std::vector<std::uint8_t> rgba(const RgbaImage& image) {
  return {image.pixels.begin(), image.pixels.end()};
}

TEST(PixelConversion, EachServerLayoutBecomesOpaqueRgba) {
  struct Case {
    const char* name;
    PixelLayout layout;
    std::uint32_t width;
    std::vector<std::uint8_t> rows;  // two rows, each padded to the layout's stride
    std::vector<std::uint8_t> want;
  };
  // Two rows per case, so a stride error shows in the second row; 0xee bytes are row padding and
  // must not reach the output. In the 5-6-5 case the bytes 10 84 read as 0x8410, which gives a
  // 5-bit red and blue of 16 and a 6-bit green of 32. Since 16*255/31 is 131.6 and 32*255/63 is
  // 129.5, the expected 132 and 130 are the rounded results.
  const Case cases[] = {
      {"32-bit, blue first; the padding byte is not alpha",
       bgrx,
       2,
       {0x30, 0x20, 0x10, 0x5a, 0xff, 0x00, 0x80, 0x00,  //
        0x00, 0x00, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04},
       {0x10, 0x20, 0x30, 255, 0x80, 0x00, 0xff, 255,  //
        0x00, 0x00, 0x00, 255, 0x03, 0x02, 0x01, 255}},
      {"32-bit from a big-endian server",
       xrgb_msb_first,
       1,
       {0x5a, 0x10, 0x20, 0x30,  //
        0x00, 0xff, 0x80, 0x01},
       {0x10, 0x20, 0x30, 255,  //
        0xff, 0x80, 0x01, 255}},
      {"24-bit packed; rows padded to 32 bits",
       bgr_packed,
       3,
       {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0xee, 0xee, 0xee,  //
        0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0xee, 0xee, 0xee},
       {0x01, 0x02, 0x03, 255, 0x04, 0x05, 0x06, 255, 0x07, 0x08, 0x09, 255,  //
        0xff, 0xff, 0xff, 255, 0x00, 0x00, 0x00, 255, 0x80, 0x80, 0x80, 255}},
      {"16-bit 5-6-5; full scale stays full, the middle rounds",
       rgb565,
       1,
       {0xff, 0xff, 0xee, 0xee,  //
        0x10, 0x84, 0xee, 0xee},
       {255, 255, 255, 255,  //
        132, 130, 132, 255}},
      {"15-bit from a big-endian server",
       rgb555_msb_first,
       2,
       {0x7c, 0x00, 0x03, 0xe0,  //
        0x00, 0x1f, 0x00, 0x00},
       {255, 0, 0, 255, 0, 255, 0, 255,  //
        0, 0, 255, 255, 0, 0, 0, 255}},
      {"30-bit deep colour keeps the top 8 bits",
       rgb30,
       1,
       {0xff, 0xff, 0xff, 0xff,  //
        0x04, 0x10, 0x40, 0x00},
       {255, 255, 255, 255,  //
        0x01, 0x01, 0x01, 255}},
  };
  for (const Case& c : cases) {
    // Guards the table itself: a case whose rows aren't exactly two strides long would test a
    // layout other than the one it names.
    ASSERT_EQ(c.rows.size(), c.layout.stride(c.width) * 2) << c.name;
    RgbaImage image = garbage_image(c.width, 2);
    // Without a span, the call converts the whole image.
    auto converted = convert_to_rgba(c.rows, c.layout, image);
    ASSERT_TRUE(converted) << c.name << ": " << converted.error();
    EXPECT_EQ(rgba(image), c.want) << c.name;
  }
}

// A grab converts each strip of rows as the server delivers it, into a buffer that
// still holds an earlier image: every byte must be written anew, whole or in strips.
TEST(PixelConversion, WholeOrInStripsEveryByteIsWrittenAnew) {
  // A 32-bit row of 641 pixels is 2564 bytes, already a multiple of 4, so the stride has no
  // padding and pixel*4 indexes the input straight across row ends below.
  const std::uint32_t width = 641;
  const std::uint32_t height = 481;
  // The same 481 rows are converted either at once or as 200, 1 and 280 rows, whose spans join
  // with no gap and no overlap.
  const std::vector<std::vector<RowSpan>> ways = {
      {{0, height}},
      {{0, 200}, {200, 1}, {201, 280}},
  };
  for (const PixelLayout& layout : {bgrx, xrgb_msb_first}) {
    const std::size_t stride = layout.stride(width);
    std::vector<std::uint8_t> rows(stride * height);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A byte pattern that varies with position, so a pixel taken from the wrong row or in the
      // wrong byte order is unlikely to match.
      rows[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    for (const std::vector<RowSpan>& strips : ways) {
      RgbaImage image = garbage_image(width, height);
      for (const RowSpan& strip : strips) {
        // The input is offset to the strip's first row, and the span tells the converter which
        // rows of the image the strip fills.
        auto converted =
            convert_to_rgba(std::span(rows).subspan(strip.first * stride), layout, image, strip);
        ASSERT_TRUE(converted) << converted.error();
      }
      std::size_t wrong = 0;
      for (std::size_t pixel = 0; pixel < std::size_t{width} * height; ++pixel) {
        const std::uint8_t* in = rows.data() + pixel * 4;
        const std::uint8_t* out = image.pixels.data() + pixel * 4;
        // Blue-first pixels hold red at byte 2 and blue at byte 0; most-significant-first pixels
        // hold the padding at byte 0, then red, green and blue.
        const bool lsb = layout.lsb_first;
        // Counts mismatched pixels instead of asserting each one, so a broken conversion reports
        // once rather than 308,321 times.
        wrong += out[0] != in[lsb ? 2 : 1] || out[1] != in[lsb ? 1 : 2] ||
                 out[2] != in[lsb ? 0 : 3] || out[3] != 255;
      }
      EXPECT_EQ(wrong, 0u) << (layout.lsb_first ? "blue first" : "big-endian") << " in "
                           << strips.size() << " strips";
    }
  }
}

TEST(PixelConversion, RefusesWhatItCannotFillWhole) {
  struct Case {
    const char* name;
    PixelLayout layout;
    std::size_t row_bytes;
    std::size_t image_bytes;
    RowSpan span;
    const char* error;
  };
  // 4x4 pixels at 4 bytes each: 64 bytes, used for both the input rows and the RGBA buffer.
  const std::size_t whole = 4 * 4 * 4;
  const Case cases[] = {
      {"a row short",
       bgrx,
       whole - 16,
       whole,
       {0, 4},
       "the server sent fewer pixels than asked for"},
      {"rows past the bottom", bgrx, whole, whole, {2, 4}, "rows 2 to 6 lie outside an image of 4"},
      {"a buffer of another size",
       bgrx,
       whole,
       whole - 1,
       {0, 4},
       "the image buffer does not hold 4x4 pixels"},
      {"12-bit pixels",
       {12, 32, true, 0xf00, 0xf0, 0xf},
       whole,
       whole,
       {0, 4},
       "pixels of 12 bits padded to 32 are not supported"},
  };
  // Each case breaks one condition, and the error text names which: 48 bytes hold only three of
  // the four rows, the span starting at row 2 for 4 rows runs past row 4, a 63-byte buffer isn't
  // 4x4x4, and 12-bit pixels are refused.
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rows(c.row_bytes);
    RgbaImage image{4, 4, PixelBuffer(c.image_bytes)};
    auto converted = convert_to_rgba(rows, c.layout, image, c.span);
    ASSERT_FALSE(converted) << c.name;
    EXPECT_EQ(converted.error(), c.error) << c.name;
  }
}

// What lets a resident program grab without fresh pages, and what keeps two
// captures from ever sharing pixels.
TEST(PixelStore, StorageComesBackForTheSameSizeAndIsNeverShared) {
  // One 1920x1080 RGBA frame: 8,294,400 bytes.
  const std::size_t screen = std::size_t{1920} * 1080 * 4;
  // The test drops its own pointer to this store further down, while buffers drawn from it are
  // still alive.
  auto store = std::make_shared<PixelStore>();
  const PixelAllocator<std::uint8_t> from_store(store);

  const std::uint8_t* first = nullptr;
  {
    // Two buffers of the same size that are alive at once must get different storage.
    PixelBuffer grab(screen, from_store);
    first = grab.data();
    PixelBuffer while_held(screen, from_store);
    EXPECT_NE(while_held.data(), first) << "storage in use is never handed out again";
  }
  PixelBuffer next(screen, from_store);
  const std::uint8_t* reused = next.data();
  // Assigning an empty buffer frees next's storage, and the following request of the same size
  // expects to get that storage back.
  next = PixelBuffer();
  PixelBuffer again(screen, from_store);
  EXPECT_EQ(again.data(), reused) << "the next grab of the size gets the storage back";

  // Another size lets the kept storage go; the images outlive the store's owner.
  const std::size_t smaller = std::size_t{1280} * 720 * 4;
  // A request of a different size. The test then frees the 1920x1080 buffer and drops its store
  // pointer, and resized must still be writable in full.
  PixelBuffer resized(smaller, from_store);
  again = PixelBuffer();
  store.reset();
  // Writes every byte, so this would touch freed memory if the storage had gone away with the
  // store.
  std::memset(resized.data(), 1, resized.size());
  EXPECT_EQ(resized.size(), smaller);
}

}  // namespace
}  // namespace vantrel
