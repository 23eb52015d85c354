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

}  // namespace vantrel
