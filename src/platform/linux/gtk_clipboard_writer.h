#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/clipboard_writer.h"

namespace vantrel {

// The CLIPBOARD selection through GTK. Needs GTK initialised, and its main loop
// running for other programs to read what was put there: the selection is served
// from this process for as long as it owns it, whatever windows come and go. The
// picture is not left to GtkApplication's own store at shutdown, which waits 10 s
// for a manager's answer that xfce4-clipman never sends: `hand_over` does it, with
// a wait of its own.
class GtkClipboardWriter final : public ClipboardWriter {
 public:
  struct Offer;

  GtkClipboardWriter() = default;
  // The picture stays on the clipboard, served by GTK, after its writer has gone.
  ~GtkClipboardWriter() override;
  GtkClipboardWriter(const GtkClipboardWriter&) = delete;
  GtkClipboardWriter& operator=(const GtkClipboardWriter&) = delete;

  // gdk-pixbuf's loaders: PNG, JPEG, GIF, BMP, WebP and whatever else is installed.
  std::expected<RgbaImage, std::string> decode_image(
      const std::vector<std::uint8_t>& bytes) override;
  // Offered as image/png (alpha kept) and every other image type GTK can write.
  std::expected<void, std::string> write_image(const RgbaImage& image) override;

  // For a quitting program: the picture still on the clipboard goes to the clipboard
  // manager, when one runs, so that it can be pasted after the program has gone. The
  // picture is served from here while this waits, until the manager confirms, takes
  // the clipboard over, or `wait` has passed; without a picture or a manager it
  // returns at once.
  void hand_over(std::chrono::milliseconds wait);

  // Called by GTK's clipboard once it no longer serves `offer`.
  void offer_dropped(const Offer* offer);

 private:
  Offer* offered_ = nullptr;
  GMainLoop* handing_over_ = nullptr;
};

}  // namespace vantrel
