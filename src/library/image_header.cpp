#include "library/image_header.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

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

}  // namespace vantrel
