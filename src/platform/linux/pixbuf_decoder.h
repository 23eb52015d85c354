#pragma once

#include "platform/image_decoder.h"

namespace vantrel {

// gdk-pixbuf's loaders: PNG, JPEG, GIF, BMP, WebP and whatever else is installed.
// Loading is safe on any thread; nothing here touches GTK or a display.
class PixbufDecoder final : public ImageDecoder {
 public:
  std::expected<ImageSize, std::string> picture_size(
      std::span<const std::uint8_t> file) const override;
  // Refuses a picture whose pixels at its own size would take more than 512 MiB, as
  // a loader that cannot scale while it decodes holds them all first.
  std::expected<RgbaImage, std::string> decode_at_size(std::span<const std::uint8_t> file,
                                                       std::uint32_t width, std::uint32_t height,
                                                       const std::stop_token& stop) const override;
};

}  // namespace vantrel
