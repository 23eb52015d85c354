#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>

#include "library/image_header.h"
#include "platform/rgba_image.h"

namespace vantrel {

// Decodes picture files of every format the system's image loaders know. Holds no
// state of its own, so any thread may call it.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;

  // The picture's own pixel size, from as little of the file as tells it.
  virtual std::expected<ImageSize, std::string> picture_size(
      std::span<const std::uint8_t> file) const = 0;
  // The picture scaled to exactly width x height while it is decoded. Once `stop` is
  // asked for, it gives up before the next part of the file.
  virtual std::expected<RgbaImage, std::string> decode_at_size(
      std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height,
      const std::stop_token& stop) const = 0;
};

}  // namespace vantrel
