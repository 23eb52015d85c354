/*
 * Decodes the bytes, then writes the picture to the clipboard, stopping at the first failure with
 * a prefix naming the failed step.
 */
#include "capture/clipboard.h"

namespace vantrel {

std::expected<void, std::string> copy_image_to_clipboard(ClipboardWriter& clipboard,
                                                         const Bytes& image_bytes) {
  auto image = clipboard.decode_image(image_bytes);
  if (!image) {
    return std::unexpected("Failed to decode image: " + image.error());
  }
  auto written = clipboard.write_image(*image);
  if (!written) {
    return std::unexpected("Failed to copy to clipboard: " + written.error());
  }
  return {};
}

}  // namespace vantrel
