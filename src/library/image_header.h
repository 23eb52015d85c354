#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

enum class ImageFormat { png, jpeg, gif, bmp, webp };

// The format that a file name's extension names (letter case ignored): png, jpg,
// jpeg, gif, bmp, webp. Only the last extension counts, and a name whose only dot
// is its first character has none.
std::optional<ImageFormat> image_format_of_name(std::string_view file_name);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixel size that the header of the open file `fd` gives, read as `format`;
// no pixel data is read. Fails when the file is not of that format or its header
// is damaged or cut short.
std::expected<ImageSize, std::string> read_image_size(int fd, ImageFormat format);

// The format that the open file's first bytes show, of the five above; none for
// any other content.
std::optional<ImageFormat> image_format_of_content(int fd);

// How far into a file of `file_size` bytes its picture reaches, found from the
// format's own structure: a PNG ends with its IEND chunk (its last IDAT when it has
// none), a JPEG with its end-of-image marker, a WebP with its RIFF container, a BMP
// with its pixel array, and for a still picture of a GIF its first image will do,
// when the GIF's closing byte must follow (`needs_gif_trailer`). What lies beyond
// is none of the picture's. A structure that breaks off or never ends reaches to
// the end of the file.
struct PictureExtent {
  std::uint64_t length = 0;
  bool needs_gif_trailer = false;
};
PictureExtent picture_extent(int fd, ImageFormat format, std::uint64_t file_size);

}  // namespace vantrel
