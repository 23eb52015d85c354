#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/clipboard_writer.h"

namespace vantrel {

// The CLIPBOARD selection through GTK. Needs GTK initialised, and its main loop
// running for other programs to read what was put there: the selection is served
// from this process for as long as it owns it, whatever windows come and go. The
// picture may be stored: GtkApplication's own shutdown hands it to the clipboard
// manager, when one runs, so that it can still be pasted after the program quits.
// Nothing else stores it: a manager that never confirms (xfce4-clipman) makes each
// store wait GTK's 10 seconds.
class GtkClipboardWriter final : public ClipboardWriter {
 public:
  GtkClipboardWriter() = default;

  // gdk-pixbuf's loaders: PNG, JPEG, GIF, BMP, WebP and whatever else is installed.
  std::expected<RgbaImage, std::string> decode_image(
      const std::vector<std::uint8_t>& bytes) override;
  // Offered as image/png (alpha kept) and every other image type GTK can write.
  std::expected<void, std::string> write_image(const RgbaImage& image) override;
};

}  // namespace vantrel
