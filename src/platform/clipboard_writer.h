#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/rgba_image.h"

namespace vantrel {

// The desktop's clipboard for pictures. Decoding sits here too: it is done by the
// same toolkit image loader that later serves the picture in other formats, and
// it keeps every image format the desktop reads out of the logic core.
class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;

  // Any image format recognised from its leading bytes, as 8-bit RGBA. Refuses
  // images whose pixels would take more than 512 MiB.
  virtual std::expected<RgbaImage, std::string> decode_image(
      const std::vector<std::uint8_t>& bytes) = 0;
  // Makes `image` the clipboard's content, replacing what was there.
  virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
};

}  // namespace vantrel
