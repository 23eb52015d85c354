#include "library/image_header.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <zlib.h>

namespace vantrel {
namespace {

// Reads the file at any offset through one small window, so a header costs one read
// and a JPEG's metadata segments are stepped over instead of read.
class FileWindow {
 public:
  explicit FileWindow(int fd) : fd_(fd) {}

  // Copies `size` bytes at `offset` into `out`; false when the file ends first.
  bool read(std::uint64_t offset, std::size_t size, unsigned char* out) {
    if (size > window_.size()) {
      return false;
    }
    if (offset < start_ || offset + size > start_ + length_) {
      if (!fill(offset)) {
        return false;
      }
      if (size > length_) {
        return false;
      }
    }
    std::memcpy(out, window_.data() + (offset - start_), size);
    return true;
  }

  // The byte at `offset`, or -1 past the end or on a read error.
  int byte_at(std::uint64_t offset) {
    unsigned char value;
    return read(offset, 1, &value) ? value : -1;
  }

 private:
  bool fill(std::uint64_t offset) {
    start_ = offset;
    length_ = 0;
    while (length_ < window_.size()) {
      const ssize_t got = pread(fd_, window_.data() + length_, window_.size() - length_,
                                static_cast<off_t>(offset + length_));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return false;
      }
      if (got == 0) {
        break;
      }
      length_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  std::array<unsigned char, 4096> window_{};
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// Walks a file from one place onwards through one buffer, so stepping over or
// through the parts of a picture costs a few reads however many parts there are.
class FileCursor {
 public:
  FileCursor(int fd, std::uint64_t at) : fd_(fd), at_(at), buffer_(std::size_t{1} << 16) {}

  std::uint64_t position() const { return at_; }
  void skip(std::uint64_t count) { at_ += count; }

  // The next byte, or -1 past the end or on a read error.
  int next() {
    if (!buffered() && !fill()) {
      return -1;
    }
    return buffer_[at_++ - start_];
  }

  // Moves past the next byte of `value`; false when the file ends first.
  bool pass(unsigned char value) {
    for (;;) {
      if (!buffered() && !fill()) {
        return false;
      }
      const unsigned char* from = buffer_.data() + (at_ - start_);
      const std::size_t left = length_ - (at_ - start_);
      if (const void* found = std::memchr(from, value, left)) {
        at_ += static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from) + 1;
        return true;
      }
      at_ += left;
    }
  }

  bool read(unsigned char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const int byte = next();
      if (byte < 0) {
        return false;
      }
      out[i] = static_cast<unsigned char>(byte);
    }
    return true;
  }

 private:
  bool buffered() const { return at_ >= start_ && at_ < start_ + length_; }

  bool fill() {
    start_ = at_;
    length_ = 0;
    for (;;) {
      const ssize_t got =
          pread(fd_, buffer_.data(), buffer_.size(),
                static_cast<off_t>(std::min<std::uint64_t>(at_, std::uint64_t{INT64_MAX})));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      length_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      return length_ > 0;
    }
  }

  int fd_;
  std::uint64_t at_;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

std::uint32_t big_16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
std::uint32_t big_32(const unsigned char* p) {
  return big_16(p) << 16 | big_16(p + 2);
}
std::uint32_t little_16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
std::uint32_t little_24(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[2]) << 16 | little_16(p);
}
std::uint32_t little_32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | little_24(p);
}

std::unexpected<std::string> fault(const char* text) {
  return std::unexpected(std::string(text));
}

// The signature, then IHDR as the first chunk, checked as a PNG decoder checks it.
std::expected<ImageSize, std::string> png_size(FileWindow& file) {
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char h[33];
  if (!file.read(0, sizeof h, h)) {
    return fault("PNG header cut short");
  }
  if (std::memcmp(h, signature, 8) != 0) {
    return fault("not a PNG signature");
  }
  if (big_32(h + 8) != 13 || std::memcmp(h + 12, "IHDR", 4) != 0) {
    return fault("PNG does not start with its IHDR chunk");
  }
  if (crc32(0, h + 12, 17) != big_32(h + 29)) {
    return fault("PNG IHDR checksum mismatch");
  }
  const std::uint32_t width = big_32(h + 16), height = big_32(h + 20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    return fault("PNG size out of range");
  }
  const unsigned depth = h[24], colour = h[25];
  const bool depth_fits =
      (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
      (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
      ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
  if (!depth_fits || h[26] != 0 || h[27] != 0 || h[28] > 1) {
    return fault("PNG IHDR fields invalid");
  }
  return ImageSize{width, height};
}

bool is_frame_header(int marker) {
  // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments from SOI to the first frame header, stepping over each
// segment by its length. Stray bytes between segments are passed over, as JPEG
// decoders do for the many files that have them.
std::expected<ImageSize, std::string> jpeg_size(FileWindow& file) {
  if (file.byte_at(0) != 0xFF || file.byte_at(1) != 0xD8) {
    return fault("not a JPEG start of image");
  }
  std::uint64_t at = 2;
  for (;;) {
    int byte = file.byte_at(at);
    while (byte >= 0 && byte != 0xFF) {
      byte = file.byte_at(++at);
    }
    while (byte == 0xFF) {
      byte = file.byte_at(++at);
    }
    if (byte < 0) {
      return fault("JPEG ends before its frame header");
    }
    ++at;
    const int marker = byte;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      continue;  // a stuffed zero, TEM or a restart marker: no length follows
    }
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
      return fault("JPEG has no frame header before its scan");
    }
    unsigned char length_bytes[2];
    if (!file.read(at, 2, length_bytes)) {
      return fault("JPEG segment cut short");
    }
    const std::uint32_t length = big_16(length_bytes);
    if (length < 2) {
      return fault("JPEG segment length invalid");
    }
    if (is_frame_header(marker)) {
      unsigned char frame[6];
      if (length < 8 || !file.read(at + 2, sizeof frame, frame)) {
        return fault("JPEG frame header cut short");
      }
      const std::uint32_t height = big_16(frame + 1), width = big_16(frame + 3);
      // A height of 0 is given later by a DNL marker, which decoders do not support.
      if (width == 0 || height == 0) {
        return fault("JPEG frame size is zero");
      }
      return ImageSize{width, height};
    }
    at += length;
  }
}

std::expected<ImageSize, std::string> gif_size(FileWindow& file) {
  unsigned char h[10];
  if (!file.read(0, sizeof h, h)) {
    return fault("GIF header cut short");
  }
  if (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0) {
    return fault("not a GIF signature");
  }
  return ImageSize{little_16(h + 6), little_16(h + 8)};
}

// The file header, then the size fields of whichever info header follows: the
// 16-bit ones of the oldest (12 bytes), the signed 32-bit ones of all the others,
// where a negative height marks rows stored top-down.
std::expected<ImageSize, std::string> bmp_size(FileWindow& file) {
  unsigned char h[26];
  if (!file.read(0, 18, h)) {
    return fault("BMP header cut short");
  }
  if (h[0] != 'B' || h[1] != 'M') {
    return fault("not a BMP signature");
  }
  const std::uint32_t info_size = little_32(h + 14);
  if (info_size == 12) {
    if (!file.read(18, 4, h + 18)) {
      return fault("BMP header cut short");
    }
    const std::uint32_t width = little_16(h + 18), height = little_16(h + 20);
    if (width == 0 || height == 0) {
      return fault("BMP size is zero");
    }
    return ImageSize{width, height};
  }
  const bool known = info_size == 16 || info_size == 40 || info_size == 52 || info_size == 56 ||
                     info_size == 64 || info_size == 108 || info_size == 124;
  if (!known) {
    return fault("BMP info header of unknown size");
  }
  if (!file.read(18, 8, h + 18)) {
    return fault("BMP header cut short");
  }
  const auto width = static_cast<std::int32_t>(little_32(h + 18));
  const auto height = static_cast<std::int32_t>(little_32(h + 22));
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    return fault("BMP size out of range");
  }
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)};
}

// The RIFF container, then the first chunk: a lossy frame (VP8), a lossless one
// (VP8L) or the extended header (VP8X) that gives the canvas size.
std::expected<ImageSize, std::string> webp_size(FileWindow& file) {
  unsigned char h[30];
  if (!file.read(0, 20, h)) {
    return fault("WebP header cut short");
  }
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0) {
    return fault("not a WebP container");
  }
  if (std::memcmp(h + 12, "VP8 ", 4) == 0) {
    if (!file.read(20, 10, h + 20)) {
      return fault("WebP frame header cut short");
    }
    if ((h[20] & 1) != 0 || h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) {
      return fault("WebP lossy frame is not a key frame");
    }
    const std::uint32_t width = little_16(h + 26) & 0x3FFF, height = little_16(h + 28) & 0x3FFF;
    if (width == 0 || height == 0) {
      return fault("WebP size is zero");
    }
    return ImageSize{width, height};
  }
  if (std::memcmp(h + 12, "VP8L", 4) == 0) {
    if (!file.read(20, 5, h + 20)) {
      return fault("WebP lossless header cut short");
    }
    const std::uint32_t bits = little_32(h + 21);
    if (h[20] != 0x2F || (bits >> 29) != 0) {
      return fault("WebP lossless signature invalid");
    }
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::memcmp(h + 12, "VP8X", 4) == 0) {
    if (!file.read(20, 10, h + 20)) {
      return fault("WebP extended header cut short");
    }
    return ImageSize{little_24(h + 24) + 1, little_24(h + 27) + 1};
  }
  return fault("WebP has no image chunk first");
}

// The end of IEND, or of the last IDAT when the chunks break off before an IEND:
// libpng needs nothing after the pixel data.
PictureExtent png_extent(int fd, std::uint64_t file_size) {
  FileCursor file(fd, 8);
  std::uint64_t after_last_idat = 0;
  unsigned char head[8];
  while (file.read(head, sizeof head)) {
    const std::uint64_t end = file.position() + big_32(head) + 4;  // its data and CRC
    if (end > file_size) {
      break;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) {
      return {end};
    }
    if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      after_last_idat = end;
    }
    file.skip(big_32(head) + std::uint64_t{4});
  }
  return {after_last_idat > 0 ? after_last_idat : file_size};
}

// Segments are stepped over by their lengths; within entropy-coded data a 0xFF is
// followed by a stuffed zero or a restart marker, and any other byte starts the
// next marker.
PictureExtent jpeg_extent(int fd, std::uint64_t file_size) {
  FileCursor file(fd, 2);
  int marker = -1;  // found at the end of entropy-coded data
  for (;;) {
    if (marker < 0) {
      if (!file.pass(0xFF)) {
        return {file_size};
      }
      marker = file.next();
    }
    while (marker == 0xFF) {
      marker = file.next();
    }
    if (marker < 0) {
      return {file_size};
    }
    const int found = std::exchange(marker, -1);
    if (found == 0xD9) {
      return {file.position()};
    }
    if (found == 0x00 || found == 0x01 || found == 0xD8 || (found >= 0xD0 && found <= 0xD7)) {
      continue;
    }
    unsigned char length_bytes[2];
    if (!file.read(length_bytes, 2) || big_16(length_bytes) < 2) {
      return {file_size};
    }
    file.skip(big_16(length_bytes) - 2);
    while (found == 0xDA && marker < 0) {
      if (!file.pass(0xFF)) {
        return {file_size};
      }
      int after = file.next();
      while (after == 0xFF) {
        after = file.next();
      }
      if (after < 0) {
        return {file_size};
      }
      if (after != 0x00 && (after < 0xD0 || after > 0xD7)) {
        marker = after;
      }
    }
  }
}

std::uint64_t gif_colour_table_bytes(int flags) {
  return (flags & 0x80) != 0 ? std::uint64_t{3} << ((flags & 7) + 1) : 0;
}

// Past a run of data sub-blocks and its zero-length terminator.
bool skip_sub_blocks(FileCursor& file) {
  for (;;) {
    const int length = file.next();
    if (length <= 0) {
      return length == 0;
    }
    file.skip(static_cast<std::uint64_t>(length));
  }
}

// Extensions before the first image are stepped over; an animation's later frames
// are no part of its still picture.
PictureExtent gif_extent(int fd, std::uint64_t file_size) {
  FileCursor file(fd, 10);
  const int flags = file.next();
  if (flags < 0) {
    return {file_size};
  }
  file.skip(2 + gif_colour_table_bytes(flags));  // background colour and aspect ratio
  for (;;) {
    const int block = file.next();
    if (block == 0x3B) {
      return {file.position()};
    }
    if (block == 0x21) {
      file.skip(1);  // its label
      if (!skip_sub_blocks(file)) {
        return {file_size};
      }
      continue;
    }
    if (block != 0x2C) {
      return {file_size};
    }
    file.skip(8);  // position and size
    const int image_flags = file.next();
    if (image_flags < 0) {
      return {file_size};
    }
    file.skip(gif_colour_table_bytes(image_flags) + 1);  // and the LZW code size
    if (!skip_sub_blocks(file)) {
      return {file_size};
    }
    return {file.position(), true};
  }
}

PictureExtent webp_extent(int fd, std::uint64_t file_size) {
  FileWindow file(fd);
  unsigned char h[8];
  if (!file.read(0, sizeof h, h)) {
    return {file_size};
  }
  const std::uint64_t riff_size = little_32(h + 4);
  return {8 + riff_size + (riff_size & 1)};
}

// An uncompressed pixel array's size follows from the header; a compressed one's is
// the header's stated size, when it states one.
PictureExtent bmp_extent(int fd, std::uint64_t file_size) {
  FileWindow file(fd);
  unsigned char h[38];
  if (!file.read(0, 18, h)) {
    return {file_size};
  }
  const std::uint64_t offset = little_32(h + 10);
  const std::uint32_t info_size = little_32(h + 14);
  std::uint64_t width = 0, height = 0, bits = 0, compression = 0, stated = 0;
  if (info_size == 12) {
    if (!file.read(18, 8, h + 18)) {
      return {file_size};
    }
    width = little_16(h + 18);
    height = little_16(h + 20);
    bits = little_16(h + 24);
  } else {
    if (!file.read(18, 20, h + 18)) {
      return {file_size};
    }
    const auto signed_side = [](const unsigned char* p) {
      const std::int64_t side = static_cast<std::int32_t>(little_32(p));
      return static_cast<std::uint64_t>(side < 0 ? -side : side);
    };
    width = signed_side(h + 18);
    height = signed_side(h + 22);
    bits = little_16(h + 28);
    if (info_size >= 40) {
      compression = little_32(h + 30);
      stated = little_32(h + 34);
    }
  }
  constexpr std::uint64_t plain = 0, bit_fields = 3, alpha_bit_fields = 6;
  if (compression == plain || compression == bit_fields || compression == alpha_bit_fields) {
    const std::uint64_t row = (width * bits + 31) / 32 * 4;
    if (row != 0 && height > (UINT64_MAX - offset) / row) {
      return {file_size};
    }
    return {offset + row * height};
  }
  return {stated > 0 ? offset + stated : file_size};
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ImageFormat> image_format_of_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string_view extension = file_name.substr(dot + 1);
  // ASCII folding is exact here: no other character lower-cases to one of these
  // letters, and bytes that are not UTF-8 never match.
  static constexpr std::pair<std::string_view, ImageFormat> extensions[] = {
      {"png", ImageFormat::png}, {"jpg", ImageFormat::jpeg}, {"jpeg", ImageFormat::jpeg},
      {"gif", ImageFormat::gif}, {"bmp", ImageFormat::bmp},  {"webp", ImageFormat::webp},
  };
  for (const auto& [name, format] : extensions) {
    if (equals_ignoring_case(extension, name)) {
      return format;
    }
  }
  return std::nullopt;
}

std::expected<ImageSize, std::string> read_image_size(int fd, ImageFormat format) {
  FileWindow file(fd);
  switch (format) {
    case ImageFormat::png:
      return png_size(file);
    case ImageFormat::jpeg:
      return jpeg_size(file);
    case ImageFormat::gif:
      return gif_size(file);
    case ImageFormat::bmp:
      return bmp_size(file);
    case ImageFormat::webp:
      return webp_size(file);
  }
  return fault("unknown image format");
}

std::optional<ImageFormat> image_format_of_content(int fd) {
  FileWindow file(fd);
  unsigned char h[12];
  if (!file.read(0, sizeof h, h)) {
    return std::nullopt;
  }
  static constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(h, png_signature, 8) == 0) {
    return ImageFormat::png;
  }
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) {
    return ImageFormat::jpeg;
  }
  if (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0) {
    return ImageFormat::gif;
  }
  if (h[0] == 'B' && h[1] == 'M') {
    return ImageFormat::bmp;
  }
  if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
    return ImageFormat::webp;
  }
  return std::nullopt;
}

PictureExtent picture_extent(int fd, ImageFormat format, std::uint64_t file_size) {
  PictureExtent extent{file_size};
  switch (format) {
    case ImageFormat::png:
      extent = png_extent(fd, file_size);
      break;
    case ImageFormat::jpeg:
      extent = jpeg_extent(fd, file_size);
      break;
    case ImageFormat::gif:
      extent = gif_extent(fd, file_size);
      break;
    case ImageFormat::bmp:
      extent = bmp_extent(fd, file_size);
      break;
    case ImageFormat::webp:
      extent = webp_extent(fd, file_size);
      break;
  }
  extent.length = std::min(extent.length, file_size);
  return extent;
}

}  // namespace vantrel
