/*
 * Checks that picture sizes are read from image headers, that file names map to formats by their
 * extension, and how far a picture's bytes reach inside a file. Each fixture is written into an
 * anonymous memory file, so the library functions get a file descriptor just as they would for a
 * real file. Hand-built fixtures cover cut, damaged and unusual headers. Files saved by gdk-pixbuf
 * and libwebp check the same reads on real encoder output. The extent test appends marker-like
 * bytes after each picture to show that the length comes from the format's own structure.
 */
#include "library/image_header.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webp/encode.h>

#include <optional>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace vantrel {
namespace {

namespace fx = fixtures;

// The size read from `bytes` as `format`, or the failure text.
std::expected<ImageSize, std::string> size_of(const std::string& bytes, ImageFormat format) {
  // A short write is reported as failure text rather than leaving a partial fixture to be read.
  const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return std::unexpected("fixture not written");
  }
  // The descriptor is closed whether the read succeeds or fails.
  auto size = read_image_size(fd, format);
  close(fd);
  return size;
}

// Takes the bytes by value, so the shared fixture stays intact; `at` must be below the size, since
// operator[] does not check it.
std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

struct HeaderCase {
  const char* name;
  ImageFormat format;
  std::string bytes;
  // Zero for a file that must be refused.
  std::uint32_t width;
  std::uint32_t height;
};

TEST(ImageHeader, SizesFromHeadersAndRefusals) {
  const std::string png = fx::png(800, 600);
  const std::string jpeg = fx::jpeg(4000, 3000);
  // PNG offsets: an 8-byte signature, then the IHDR length and type, width at 16, height at 20,
  // bit depth at 24 and colour type at 25, and a CRC ending at byte 33, so cutting at 32 loses one
  // CRC byte. Writing 1 over byte 20 changes the height without updating the CRC. In the BMP
  // cases, byte 14 is the info header size (0x7C is 124, 0x29 is 41), width is at 18 and height at
  // 22. The WebP sizes are the largest each form holds: 14-bit lossy, 14-bit width-1 lossless,
  // 24-bit width-1 extended.
  const HeaderCase cases[] = {
      {"png", ImageFormat::png, png, 800, 600},
      {"png, only its header", ImageFormat::png, png.substr(0, 33), 800, 600},
      {"png cut inside IHDR", ImageFormat::png, png.substr(0, 32), 0, 0},
      {"png with a damaged IHDR checksum", ImageFormat::png, with_byte(png, 20, '\x01'), 0, 0},
      {"png with colour type 5", ImageFormat::png, fx::png(1, 1).replace(25, 1, "\x05"), 0, 0},
      {"png of zero width", ImageFormat::png, fx::png(0, 5), 0, 0},
      {"png read as jpeg", ImageFormat::jpeg, png, 0, 0},
      {"jpeg", ImageFormat::jpeg, jpeg, 4000, 3000},
      {"jpeg with 1 MB of metadata before its frame", ImageFormat::jpeg,
       fx::jpeg(1920, 1080, 1 << 20), 1920, 1080},
      {"progressive jpeg", ImageFormat::jpeg, fx::jpeg(640, 480, 0, 0xC2), 640, 480},
      {"jpeg with fill bytes and stray bytes before a marker", ImageFormat::jpeg,
       std::string("\xFF\xD8\x00\x17\xFF\xFF\xFF", 7) + jpeg.substr(3), 4000, 3000},
      {"jpeg whose scan comes before any frame", ImageFormat::jpeg,
       std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg.substr(2), 0, 0},
      {"jpeg cut inside its metadata", ImageFormat::jpeg, fx::jpeg(10, 10, 9000).substr(0, 5000), 0,
       0},
      {"jpeg whose height comes later (DNL)", ImageFormat::jpeg, fx::jpeg(10, 0), 0, 0},
      {"jpeg with a segment length of 1", ImageFormat::jpeg,
       std::string("\xFF\xD8\xFF\xE1\x00\x01", 6) + jpeg.substr(2), 0, 0},
      {"gif89a", ImageFormat::gif, fx::gif(320, 200), 320, 200},
      {"gif87a", ImageFormat::gif, fx::gif(65535, 1).replace(3, 3, "87a"), 65535, 1},
      {"gif with another version", ImageFormat::gif, fx::gif(3, 3).replace(3, 3, "90a"), 0, 0},
      {"bmp stored bottom-up", ImageFormat::bmp, fx::bmp(30, 20), 30, 20},
      {"bmp with negative height, stored top-down", ImageFormat::bmp, fx::bmp(30, -20), 30, 20},
      {"bmp of the oldest form", ImageFormat::bmp, fx::bmp_core(12, 7), 12, 7},
      {"bmp with a V5 info header", ImageFormat::bmp, fx::bmp(5, 5).replace(14, 1, "\x7C"), 5, 5},
      {"bmp with an info header of unknown size", ImageFormat::bmp,
       fx::bmp(5, 5).replace(14, 1, "\x29"), 0, 0},
      {"bmp of negative width", ImageFormat::bmp, fx::bmp(5, 5).replace(18, 4, "\xFB\xFF\xFF\xFF"),
       0, 0},
      {"bmp of height -2^31", ImageFormat::bmp,
       fx::bmp(1, 1).replace(22, 4, std::string("\0\0\0\x80", 4)), 0, 0},
      {"webp lossy", ImageFormat::webp, fx::webp_lossy(16383, 2), 16383, 2},
      {"webp lossless", ImageFormat::webp, fx::webp_lossless(16384, 9), 16384, 9},
      {"webp extended", ImageFormat::webp, fx::webp_extended(16777216, 3), 16777216, 3},
      {"webp lossy that is not a key frame", ImageFormat::webp,
       with_byte(fx::webp_lossy(4, 4), 20, '\x51'), 0, 0},
      {"webp lossless of an unknown version", ImageFormat::webp,
       with_byte(fx::webp_lossless(4, 4), 24, '\x20'), 0, 0},
      {"riff that is not webp", ImageFormat::webp, fx::webp_lossy(4, 4).replace(8, 4, "WAVE"), 0,
       0},
      {"text", ImageFormat::png, "just some text, not an image at all", 0, 0},
      {"empty", ImageFormat::jpeg, "", 0, 0},
  };
  // A width of zero in a case marks a file that must be refused.
  for (const HeaderCase& c : cases) {
    auto size = size_of(c.bytes, c.format);
    if (c.width == 0) {
      // gtest evaluates the streamed message only when the check fails, so `size->` is read only
      // when a size was wrongly produced.
      EXPECT_FALSE(size) << c.name << ": read as " << size->width << " x " << size->height;
    } else {
      // Likewise, size.error() runs only when the read failed.
      ASSERT_TRUE(size) << c.name << ": " << size.error();
      EXPECT_EQ(size->width, c.width) << c.name;
      EXPECT_EQ(size->height, c.height) << c.name;
    }
  }
}

TEST(ImageHeader, FormatsByExtension) {
  // The cases show a match on the text after the last dot, ignoring case; ".png" has nothing
  // before its dot and is refused, while "..png" is accepted. Bytes outside ASCII, and extensions
  // that only share a prefix with a known one, give no format.
  const std::pair<const char*, std::optional<ImageFormat>> cases[] = {
      {"photo.PNG", ImageFormat::png},
      {"b.JpEg", ImageFormat::jpeg},
      {"c.jpg", ImageFormat::jpeg},
      {"d.Gif", ImageFormat::gif},
      {"e.BMP", ImageFormat::bmp},
      {"f.webp", ImageFormat::webp},
      {"x.tar.png", ImageFormat::png},
      {"..png", ImageFormat::png},
      {"x.png.bak", std::nullopt},
      {"scan.tif", std::nullopt},
      {"README", std::nullopt},
      {".png", std::nullopt},
      {"image.", std::nullopt},
      {"png", std::nullopt},
      {"a.p\xC3\xA9ng", std::nullopt},
      {"a.\xFF"
       "png",
       std::nullopt},
      {"a.jpe", std::nullopt},
      {"a.pngx", std::nullopt},
  };
  for (const auto& [name, format] : cases) {
    EXPECT_EQ(image_format_of_name(name), format) << name;
  }
}

// Files written by the encoders that real images come from.
std::string saved_by_gdk_pixbuf(int width, int height, const char* type) {
  // An RGB pixbuf with no alpha, filled with one colour, is saved with no encoder options.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The save result is not checked here; an empty buffer is caught by ASSERT_FALSE at the caller.
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

enum class WebpForm { lossy, lossless, lossy_with_alpha };

std::string encoded_by_libwebp(int width, int height, WebpForm form) {
  // Pixels are 4 bytes wide, all channels 200.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
  // Starting at 3 and stepping by 8 lowers the alpha of every other pixel.
  for (std::size_t i = 3; i < pixels.size(); i += 8) {
    pixels[i] = 10;  // some transparency, so the alpha is kept
  }
  std::uint8_t* output = nullptr;
  std::size_t size = 0;
  switch (form) {
    case WebpForm::lossy:
      // The lossy call reads the buffer as 3-byte rows, so it uses only part of it and carries no
      // alpha. The test expects that call to give a "VP8 " chunk, while the RGBA lossy call at 165
      // gives "VP8X".
      size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 80, &output);
      break;
    case WebpForm::lossless:
      size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &output);
      break;
    case WebpForm::lossy_with_alpha:
      size = WebPEncodeRGBA(pixels.data(), width, height, width * 4, 80, &output);
      break;
  }
  std::string bytes(reinterpret_cast<char*>(output), size);
  // Encoder output is released with WebPFree after being copied into the string.
  WebPFree(output);
  return bytes;
}

TEST(ImageHeader, FilesFromRealEncoders) {
  struct Encoded {
    const char* name;
    ImageFormat format;
    std::string bytes;
    const char* webp_chunk;
  };
  // One small odd size and one tall size, each run through every encoder.
  for (const auto& [width, height] : {std::pair{37, 23}, std::pair{300, 2000}}) {
    const Encoded files[] = {
        {"png", ImageFormat::png, saved_by_gdk_pixbuf(width, height, "png"), nullptr},
        {"jpeg", ImageFormat::jpeg, saved_by_gdk_pixbuf(width, height, "jpeg"), nullptr},
        {"bmp", ImageFormat::bmp, saved_by_gdk_pixbuf(width, height, "bmp"), nullptr},
        {"webp lossy", ImageFormat::webp, encoded_by_libwebp(width, height, WebpForm::lossy),
         "VP8 "},
        {"webp lossless", ImageFormat::webp, encoded_by_libwebp(width, height, WebpForm::lossless),
         "VP8L"},
        {"webp with alpha", ImageFormat::webp,
         encoded_by_libwebp(width, height, WebpForm::lossy_with_alpha), "VP8X"},
    };
    for (const Encoded& file : files) {
      SCOPED_TRACE(std::string(file.name) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      ASSERT_FALSE(file.bytes.empty());
      if (file.webp_chunk) {
        // Bytes 12 to 15 follow the 12-byte RIFF header and name the first chunk, confirming which
        // WebP form the encoder chose.
        ASSERT_EQ(file.bytes.substr(12, 4), file.webp_chunk);
      }
      auto size = size_of(file.bytes, file.format);
      ASSERT_TRUE(size) << size.error();
      EXPECT_EQ(size->width, static_cast<std::uint32_t>(width));
      EXPECT_EQ(size->height, static_cast<std::uint32_t>(height));
    }
  }
}

// The extent of `bytes` as the format their content shows, or none for content of
// no format the library lists.
std::optional<PictureExtent> extent_of(const std::string& bytes) {
  const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "fixture not written";
    return std::nullopt;
  }
  // The format comes from the bytes, not a name; content of no listed format gets no extent.
  const auto format = image_format_of_content(fd);
  std::optional<PictureExtent> extent;
  if (format) {
    // The file size bounds the walk, so a structure that never closes stops at the end of the
    // file.
    extent = picture_extent(fd, *format, bytes.size());
  }
  close(fd);
  return extent;
}

TEST(ImageHeader, APictureEndsWhereItsFormatSaysWhateverFollows) {
  const std::string gif = fx::gif(1, 1);
  // The dropped last byte is the GIF trailer, 0x3B.
  const std::string first_frame = gif.substr(0, gif.size() - 1);  // all but the trailer
  // The gif's bytes from offset 19 on, trailer included, follow the first image, making a second
  // image.
  const std::string animation = first_frame + gif.substr(19, gif.size() - 19);
  const std::string png = saved_by_gdk_pixbuf(37, 23, "png");
  // IEND is the last 12 bytes: a zero length, its type and its CRC.
  const std::string iend = png.substr(png.size() - 12);
  const std::string jpeg = saved_by_gdk_pixbuf(300, 200, "jpeg");
  // Bytes a careless walk would take for markers, chunks or blocks.
  const std::string tail = std::string("\xFF\xD9\x00\x00\x00\x00IEND\x3B\x2C", 14) +
                           std::string(std::size_t{1} << 20, '\x5a');
  struct Case {
    const char* name;
    std::string picture;
    std::uint64_t length;
    // The GIF cases end after the first image with no trailer, so the extent must report that a
    // trailer is needed.
    bool needs_gif_trailer = false;
  };
  const std::vector<Case> cases = {
      {"png", png, png.size()},
      {"png without IEND, to its last IDAT", png.substr(0, png.size() - 12),
       png.size() - iend.size()},
      {"jpeg", jpeg, jpeg.size()},
      {"progressive jpeg with marker-like metadata", fx::jpeg(8, 8, 300, 0xC2),
       fx::jpeg(8, 8, 300, 0xC2).size()},
      {"bmp", saved_by_gdk_pixbuf(37, 23, "bmp"), saved_by_gdk_pixbuf(37, 23, "bmp").size()},
      {"webp lossy", encoded_by_libwebp(37, 23, WebpForm::lossy),
       encoded_by_libwebp(37, 23, WebpForm::lossy).size()},
      {"webp lossless", encoded_by_libwebp(37, 23, WebpForm::lossless),
       encoded_by_libwebp(37, 23, WebpForm::lossless).size()},
      {"gif, to its first image", gif, first_frame.size(), true},
      {"animated gif, to its first image", animation, first_frame.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each picture is measured alone and with the tail after it; the length must be the same both
    // times.
    for (const bool followed : {false, true}) {
      auto extent = extent_of(c.picture + (followed ? tail : ""));
      ASSERT_TRUE(extent);
      EXPECT_EQ(extent->length, c.length) << (followed ? "followed by other bytes" : "alone");
      EXPECT_EQ(extent->needs_gif_trailer, c.needs_gif_trailer);
    }
  }
  // A structure that never ends reaches the end of the file.
  const std::string cut_jpeg = jpeg.substr(0, jpeg.size() / 2);
  // Half of the JPEG has no end marker, so its extent is the whole cut file.
  EXPECT_EQ(extent_of(cut_jpeg)->length, cut_jpeg.size());
  // An unknown GIF version gets no extent.
  EXPECT_FALSE(extent_of("GIF90a" + gif.substr(6)));
  // SVG is not a listed format, so no extent is given.
  EXPECT_FALSE(extent_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
}

}  // namespace
}  // namespace vantrel
