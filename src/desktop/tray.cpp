#include "desktop/tray.h"

#include <array>

#include "desktop/hotkeys.h"
#include "desktop/windows.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 7> capture_ids = {
    "region", "fullscreen", "window", "freeform", "delay_3", "delay_5", "delay_10"};

TrayMenuEntry item(std::string id, std::string text, std::string accelerator = {}) {
  return {TrayMenuEntry::Kind::item, std::move(id), std::move(text), std::move(accelerator), {}};
}

TrayMenuEntry separator() {
  return {TrayMenuEntry::Kind::separator, {}, {}, {}, {}};
}

void show_and_focus(ShellHandle& shell, std::string_view label) {
  (void)shell.show_window(label);
  (void)shell.focus_window(label);
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu() {
  return {
      item("open_vantrel", "Open Vantrel"),
      item("dashboard", "Dashboard"),
      separator(),
      item("region", "Region Capture", std::string(region_accelerator)),
      item("fullscreen", "Full Screen", std::string(fullscreen_accelerator)),
      item("window", "Active Window", std::string(active_window_accelerator)),
      item("freeform", "Freeform Draw"),
      {TrayMenuEntry::Kind::submenu,
       {},
       "Delayed Capture",
       {},
       {item("delay_3", "3 seconds"), item("delay_5", "5 seconds"),
        item("delay_10", "10 seconds")}},
      separator(),
      item("toggle_toolbar", "Show/Hide Toolbar"),
      item("preferences", "Preferences"),
      separator(),
      item("quit", "Quit Vantrel"),
  };
}

void handle_tray_menu_event(ShellHandle& shell, std::string_view id) {
  for (std::string_view capture_id : capture_ids) {
    if (id == capture_id) {
      (void)shell.emit("capture-trigger", json_quoted(id));
      return;
    }
  }
  if (id == "dashboard") {
    (void)shell.emit("open-dashboard", "null");
  } else if (id == "open_vantrel") {
    (void)shell.emit("show-home-panel", "null");
    if (shell.has_window("toolbar")) {
      show_and_focus(shell, "toolbar");
    }
  } else if (id == "toggle_toolbar") {
    if (!shell.has_window("toolbar")) {
      return;
    }
    const std::expected<bool, std::string> visible = shell.is_window_visible("toolbar");
    if (visible && *visible) {
      (void)shell.hide_window("toolbar");
    } else {
      (void)shell.show_window("toolbar");
    }
  } else if (id == "preferences") {
    if (shell.has_window("settings")) {
      show_and_focus(shell, "settings");
    } else {
      (void)shell.create_window(preferences_window());
    }
  } else if (id == "quit") {
    shell.quit(0);
  }
}

void handle_tray_icon_event(ShellHandle& shell, const TrayIconEvent& event) {
  const bool left_release = event.kind == TrayIconEvent::Kind::click &&
                            event.button == MouseButton::left && event.state == ButtonState::up;
  if (!left_release || !shell.has_window("toolbar")) {
    return;
  }
  show_and_focus(shell, "toolbar");
  (void)shell.emit("show-home-panel", "null");
}

}  // namespace vantrel
