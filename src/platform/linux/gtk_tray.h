#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "platform/tray.h"

namespace vantrel {

// The status icon with its menu. It stays in the tray as long as this lives.
class GtkTray {
 public:
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  friend std::expected<std::unique_ptr<GtkTray>, std::string> build_tray(TrayContent);
  explicit GtkTray(TrayContent content) : content_(std::move(content)) {}

  static gboolean on_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_menu_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);
  bool is_over_icon(const GdkEventButton& event);

  TrayContent content_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool menu_opened_by_left_press_ = false;
};

// Puts up the tray icon with the default window icon (set by the shell from the
// configuration; without one the error is "no app icon"), `content`'s tooltip and
// menu. The menu opens on a press of the left or the right button; every
// button message reaches the icon handler first, and a left click's release
// reaches it even when the menu opened by the press took the pointer.
std::expected<std::unique_ptr<GtkTray>, std::string> build_tray(TrayContent content);

}  // namespace vantrel
