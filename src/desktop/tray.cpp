#include "desktop/tray.h"

#include "desktop/hotkeys.h"
#include "desktop/windows.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

TrayMenuEntry item(std::string id, std::string text, TrayAction action,
                   std::string accelerator = {}) {
  return {TrayMenuEntry::Kind::item,
          std::move(id),
          std::move(text),
          std::move(accelerator),
          {},
          action};
}

TrayMenuEntry capture(std::string id, std::string text, std::string accelerator = {}) {
  return item(std::move(id), std::move(text), TrayAction::capture, std::move(accelerator));
}

TrayMenuEntry separator() {
  return {TrayMenuEntry::Kind::separator, {}, {}, {}, {}, TrayAction::none};
}

// The item of `id` at any depth of the menu.
const TrayMenuEntry* find_item(const std::vector<TrayMenuEntry>& entries, std::string_view id) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.kind == TrayMenuEntry::Kind::item && entry.id == id) {
      return &entry;
    }
    if (const TrayMenuEntry* inner = find_item(entry.entries, id)) {
      return inner;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu() {
  return {
      item("open_vantrel", "Open Vantrel", TrayAction::open_vantrel),
      item("dashboard", "Dashboard", TrayAction::open_dashboard),
      separator(),
      capture("region", "Region Capture", std::string(region_accelerator)),
      capture("fullscreen", "Full Screen", std::string(fullscreen_accelerator)),
      capture("window", "Active Window", std::string(active_window_accelerator)),
      capture("freeform", "Freeform Draw"),
      {TrayMenuEntry::Kind::submenu,
       {},
       "Delayed Capture",
       {},
       {capture("delay_3", "3 seconds"), capture("delay_5", "5 seconds"),
        capture("delay_10", "10 seconds")},
       TrayAction::none},
      separator(),
      item("toggle_toolbar", "Show/Hide Toolbar", TrayAction::toggle_toolbar),
      item("preferences", "Preferences", TrayAction::preferences),
      separator(),
      item("quit", "Quit Vantrel", TrayAction::quit),
  };
}

void handle_tray_menu_event(ShellHandle& shell, std::string_view id) {
  const std::vector<TrayMenuEntry> menu = tray_menu();
  const TrayMenuEntry* chosen = find_item(menu, id);
  if (!chosen) {
    return;
  }
  switch (chosen->action) {
    case TrayAction::none:
      return;
    case TrayAction::capture:
      (void)shell.emit("capture-trigger", json_quoted(id));
      return;
    case TrayAction::open_dashboard:
      (void)shell.emit("open-dashboard", "null");
      return;
    case TrayAction::open_vantrel:
      (void)shell.emit("show-home-panel", "null");
      bring_forward(shell, toolbar_label);
      return;
    case TrayAction::toggle_toolbar: {
      if (!shell.has_window(toolbar_label)) {
        return;
      }
      const std::expected<bool, std::string> visible = shell.is_window_visible(toolbar_label);
      if (visible && *visible) {
        (void)shell.hide_window(toolbar_label);
      } else {
        (void)shell.show_window(toolbar_label);
      }
      return;
    }
    case TrayAction::preferences:
      if (!bring_forward(shell, preferences_label)) {
        (void)shell.create_window(preferences_window());
      }
      return;
    case TrayAction::quit:
      shell.quit(0);
      return;
  }
}

void handle_tray_icon_event(ShellHandle& shell, const TrayIconEvent& event) {
  const bool left_release = event.kind == TrayIconEvent::Kind::click &&
                            event.button == MouseButton::left && event.state == ButtonState::up;
  if (left_release && bring_forward(shell, toolbar_label)) {
    (void)shell.emit("show-home-panel", "null");
  }
}

}  // namespace vantrel
