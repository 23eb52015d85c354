#include "platform/linux/gtk_clipboard_writer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "capture/png/png_codec.h"
#include "platform/linux/pixbuf_pixels.h"

namespace vantrel {
namespace {

struct SizeCheck {
  int width = 0;
  int height = 0;
  bool too_large = false;
  int rows_decoded = 0;  // as far as the loader reports progress
};

bool needs_too_much(std::uint64_t width, std::uint64_t height) {
  return width * height * 4 > max_decoded_bytes;
}

// Runs once the loader knows the size and before it allocates pixels; a size of
// zero makes it stop there instead of allocating.
void check_size(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->width = width;
  check->height = height;
  if (width > 0 && height > 0 && needs_too_much(width, height)) {
    check->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Loaders report the rows they have decoded. A PNG cut short closes without an
// error and with its missing rows blank, so the report is the only sign of it.
void note_rows(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->rows_decoded = std::max(check->rows_decoded, y + height);
}

std::string too_large_text(const SizeCheck& check) {
  return "an image of " + std::to_string(check.width) + "x" + std::to_string(check.height) +
         " pixels needs more than 512 MiB";
}

}  // namespace

// What the selection serves. PNG is encoded by our own encoder on the first
// request and kept, since pasting programs tend to ask more than once; other
// types come from gdk-pixbuf.
struct GtkClipboardWriter::Offer {
  GtkClipboardWriter* writer;
  GdkPixbuf* pixbuf;
  RgbaImage image;
  std::vector<std::uint8_t> png;
};

namespace {

using Offer = GtkClipboardWriter::Offer;

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  GdkAtom target = gtk_selection_data_get_target(selection);
  if (target == gdk_atom_intern_static_string("image/png")) {
    if (offer->png.empty()) {
      auto png = encode_png(offer->image);
      if (!png) {
        return;  // the requester is told there is nothing
      }
      offer->png = std::move(*png);
    }
    gtk_selection_data_set(selection, target, 8, offer->png.data(),
                           static_cast<gint>(offer->png.size()));
    return;
  }
  gtk_selection_data_set_pixbuf(selection, offer->pixbuf);
}

void drop_offer(GtkClipboard*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  if (offer->writer) {
    offer->writer->offer_dropped(offer);
  }
  g_object_unref(offer->pixbuf);
  delete offer;
}

// The manager's answer to the request to save comes to the requesting window.
gboolean on_manager_answer(GtkWidget*, GdkEventSelection* event, gpointer data) {
  if (event->selection == gdk_atom_intern_static_string("CLIPBOARD_MANAGER")) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
  }
  return FALSE;
}

gboolean on_hand_over_timeout(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<RgbaImage, std::string> GtkClipboardWriter::decode_image(
    const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) {
    return std::unexpected("no bytes");
  }
  LoaderHandle loader(gdk_pixbuf_loader_new());
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(check_size), &check);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(note_rows), &check);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  std::string write_error = written ? "" : take_message(error, "the image cannot be read");
  error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (check.too_large) {
    if (error != nullptr) {
      g_error_free(error);
    }
    return std::unexpected(too_large_text(check));
  }
  if (!written) {
    return std::unexpected(write_error);
  }
  if (!closed) {
    return std::unexpected(take_message(error, "the image is incomplete"));
  }

  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (loaded == nullptr) {
    return std::unexpected("the data holds no picture");
  }
  if (gdk_pixbuf_get_colorspace(loaded) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(loaded) != 8) {
    return std::unexpected("unsupported pixel format");
  }
  if (check.rows_decoded > 0 && check.rows_decoded < gdk_pixbuf_get_height(loaded)) {
    return std::unexpected("the image data ends after " + std::to_string(check.rows_decoded) +
                           " of " + std::to_string(gdk_pixbuf_get_height(loaded)) + " rows");
  }
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(loaded));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(loaded));
  if (needs_too_much(width, height)) {
    return std::unexpected(too_large_text({static_cast<int>(width), static_cast<int>(height)}));
  }
  return rgba_image_of(loaded);
}

std::expected<void, std::string> GtkClipboardWriter::write_image(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 ||
      image.height > INT_MAX) {
    return std::unexpected("a picture of " + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + " pixels cannot be offered");
  }
  // One copy of the pixels, which the pixbuf borrows: it is dropped before them.
  auto* offer = new Offer{this, nullptr, image, {}};
  offer->pixbuf = gdk_pixbuf_new_from_data(
      offer->image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(list, 0, TRUE);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool owned =
      gtk_clipboard_set_with_data(clipboard, targets, count, serve_offer, drop_offer, offer);
  gtk_target_table_free(targets, count);
  if (!owned) {
    drop_offer(clipboard, offer);
    return std::unexpected("cannot take ownership of the clipboard");
  }
  offered_ = offer;
  return {};
}

GtkClipboardWriter::~GtkClipboardWriter() {
  if (offered_) {
    offered_->writer = nullptr;
  }
}

void GtkClipboardWriter::offer_dropped(const Offer* offer) {
  if (offered_ != offer) {
    return;
  }
  offered_ = nullptr;
  // Another owner has the clipboard now: a manager that took the picture over.
  if (handing_over_) {
    g_main_loop_quit(handing_over_);
  }
}

void GtkClipboardWriter::hand_over(std::chrono::milliseconds wait) {
  GdkDisplay* display = gdk_display_get_default();
  if (!offered_ || !display || !gdk_display_supports_clipboard_persistence(display)) {
    return;
  }
  GtkWidget* requestor = gtk_invisible_new();
  gtk_widget_realize(requestor);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const gulong answered =
      g_signal_connect(requestor, "selection-notify-event", G_CALLBACK(on_manager_answer), loop);
  // PNG alone: it keeps the alpha and every program that pastes pictures reads it,
  // where the other image types would each be converted and fetched in turn.
  GdkAtom saved[] = {gdk_atom_intern_static_string("image/png")};
  gdk_display_store_clipboard(display, gtk_widget_get_window(requestor), GDK_CURRENT_TIME, saved,
                              1);
  handing_over_ = loop;
  const guint timeout = g_timeout_add(static_cast<guint>(wait.count()), on_hand_over_timeout, loop);
  g_main_loop_run(loop);
  handing_over_ = nullptr;
  // The loop may have ended by the answer or the take-over first.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, timeout)) {
    g_source_destroy(source);
  }
  g_signal_handler_disconnect(requestor, answered);
  gtk_widget_destroy(requestor);
  g_main_loop_unref(loop);
}

}  // namespace vantrel
