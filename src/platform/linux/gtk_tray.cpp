/*
 * Builds a status icon with a popup menu from a `TrayContent` and reports events back through its
 * callbacks. Presses and releases on the icon go to `icon_event`, and choosing a menu item passes
 * that item's id to `item_chosen`. Every signal carries the raw `GtkTray` pointer, and the menu
 * and icon are owned by the tray and released in its destructor. A left press opens the menu,
 * which then receives the click's release, so a flag links the two to report that release as the
 * icon's.
 */
#include "platform/linux/gtk_tray.h"

#include <optional>
#include <utility>

namespace vantrel {
namespace {

// Key of the item's id string on its menu widget; the string is freed with the widget.
constexpr const char* id_key = "vantrel-menu-id";

// Buttons other than these three give none, and their presses and releases are swallowed without
// an event.
std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return MouseButton::left;
    case GDK_BUTTON_MIDDLE:
      return MouseButton::middle;
    case GDK_BUTTON_SECONDARY:
      return MouseButton::right;
    default:
      return std::nullopt;
  }
}

// The text on the left, the accelerator as plain text on the right: the keys are
// the global hotkeys, so nothing is bound here.
GtkWidget* item_widget(const TrayMenuEntry& entry) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* text = gtk_label_new(entry.text.c_str());
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
  if (!entry.accelerator.empty()) {
    GtkWidget* accelerator = gtk_label_new(entry.accelerator.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(accelerator), "accelerator");
    gtk_box_pack_end(GTK_BOX(box), accelerator, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// Recurses for submenus. Only plain items carry an id and an "activate" handler, so every
// activation handler finds an id on its widget.
GtkWidget* build_menu(const std::vector<TrayMenuEntry>& entries, gpointer tray,
                      GCallback on_activate) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuEntry& entry : entries) {
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
      case TrayMenuEntry::Kind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case TrayMenuEntry::Kind::submenu:
        widget = item_widget(entry);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  build_menu(entry.entries, tray, on_activate));
        break;
      case TrayMenuEntry::Kind::item:
        widget = item_widget(entry);
        g_object_set_data_full(G_OBJECT(widget), id_key, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(widget, "activate", on_activate, tray);
        break;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

}  // namespace

// The icon is hidden before its reference is dropped, and the menu is destroyed before the
// reference taken by `g_object_ref_sink` is released.
GtkTray::~GtkTray() {
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

std::expected<std::unique_ptr<GtkTray>, std::string> build_tray(TrayContent content) {
  // The first of the window default icons is used; when none is set, no tray is built.
  GList* default_icons = gtk_window_get_default_icon_list();
  GdkPixbuf* icon = default_icons != nullptr ? GDK_PIXBUF(default_icons->data) : nullptr;
  g_list_free(default_icons);
  if (icon == nullptr) {
    return std::unexpected("no app icon");
  }
  // The menu is built from `tray->content_`, because `content` has already been moved into the
  // tray.
  std::unique_ptr<GtkTray> tray(new GtkTray(std::move(content)));
  tray->menu_ = build_menu(tray->content_.menu, tray.get(), G_CALLBACK(&GtkTray::on_item_activate));
  // The menu is attached to no window, so sinking its floating reference keeps it alive until the
  // destructor.
  g_object_ref_sink(tray->menu_);
  gtk_widget_show_all(tray->menu_);
  g_signal_connect(tray->menu_, "button-release-event", G_CALLBACK(&GtkTray::on_menu_release),
                   tray.get());

  tray->icon_ = gtk_status_icon_new_from_pixbuf(icon);
  gtk_status_icon_set_tooltip_text(tray->icon_, tray->content_.tooltip.c_str());
  g_signal_connect(tray->icon_, "button-press-event", G_CALLBACK(&GtkTray::on_icon_press),
                   tray.get());
  g_signal_connect(tray->icon_, "button-release-event", G_CALLBACK(&GtkTray::on_icon_release),
                   tray.get());
  return tray;
}

// A single press reports click and a double press reports double_click, both as down; other press
// types are swallowed. Left and right single presses also open the menu; a middle press only
// reports. Returning TRUE stops GTK's own handling.
gboolean GtkTray::on_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  GtkTray& tray = *static_cast<GtkTray*>(self);
  const std::optional<MouseButton> button = button_of(event->button);
  if (!button || (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)) {
    return TRUE;
  }
  const bool single = event->type == GDK_BUTTON_PRESS;
  tray.content_.icon_event({single ? TrayIconEvent::Kind::click : TrayIconEvent::Kind::double_click,
                            *button, ButtonState::down});
  if (single && *button != MouseButton::middle) {
    // Remembers whether this popup came from a left press, so `on_menu_release` can report that
    // press's release.
    tray.menu_opened_by_left_press_ = *button == MouseButton::left;
    gtk_menu_popup_at_pointer(GTK_MENU(tray.menu_), reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

// Releases that the open menu holds never reach here; `on_menu_release` reports them instead.
gboolean GtkTray::on_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  GtkTray& tray = *static_cast<GtkTray*>(self);
  if (const std::optional<MouseButton> button = button_of(event->button)) {
    tray.content_.icon_event({TrayIconEvent::Kind::click, *button, ButtonState::up});
  }
  return TRUE;
}

// The menu opened by a left press holds the pointer, so the click's release lands
// here; over the icon it is still the click on the icon.
gboolean GtkTray::on_menu_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  GtkTray& tray = *static_cast<GtkTray*>(self);
  // The flag is cleared on every menu release, so only the first release after a left-press popup
  // can count as the icon's.
  const bool left_click_release = tray.menu_opened_by_left_press_ &&
                                  event->button == GDK_BUTTON_PRIMARY && tray.is_over_icon(*event);
  tray.menu_opened_by_left_press_ = false;
  if (left_click_release) {
    tray.content_.icon_event({TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up});
  }
  // FALSE lets the menu go on handling the release, so an item under the pointer still activates.
  return FALSE;
}

// Half-open screen ranges: an icon at x 100 with width 24 covers x 100 to 123. Without geometry
// from the status icon, the pointer is taken as not over it.
bool GtkTray::is_over_icon(const GdkEventButton& event) {
  GdkRectangle area;
  if (!gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) {
    return false;
  }
  return event.x_root >= area.x && event.x_root < area.x + area.width && event.y_root >= area.y &&
         event.y_root < area.y + area.height;
}

// The id was stored by `build_menu` on each plain item, the only widgets connected to this
// handler.
void GtkTray::on_item_activate(GtkMenuItem* item, gpointer self) {
  GtkTray& tray = *static_cast<GtkTray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
  tray.content_.item_chosen(id);
}

}  // namespace vantrel
