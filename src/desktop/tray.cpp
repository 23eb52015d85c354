/*
 * Builds the tray menu and maps menu choices and icon clicks to events and window operations. A
 * chosen id is first looked up in a freshly built tray_menu. action_of then picks a fixed action
 * for the five window items and treats every other id as a capture kind, sent as the
 * capture-trigger payload. tray_content bundles the menu, the tooltip and two callbacks that hold
 * `shell` by reference, so the shell must outlive the tray.
 */
#include "desktop/tray.h"

#include "desktop/events.h"
#include "desktop/hotkeys.h"
#include "desktop/windows.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

enum class TrayAction { capture, open_dashboard, open_vantrel, toggle_toolbar, preferences, quit };

// The items that do something other than a capture; every other item is a capture of
// its id.
constexpr std::pair<std::string_view, TrayAction> window_items[] = {
    {"open_vantrel", TrayAction::open_vantrel},
    {"dashboard", TrayAction::open_dashboard},
    {"toggle_toolbar", TrayAction::toggle_toolbar},
    {"preferences", TrayAction::preferences},
    {"quit", TrayAction::quit}};

// A linear scan that falls back to a capture for any id not listed. That fallback is why
// handle_tray_menu_event rejects ids absent from the menu first.
TrayAction action_of(std::string_view id) {
  for (const auto& [item_id, action] : window_items) {
    if (item_id == id) {
      return action;
    }
  }
  return TrayAction::capture;
}

TrayMenuEntry item(std::string id, std::string text, std::string accelerator = {}) {
  // The fields are kind, id, text, accelerator and child entries; an item has no children.
  return {TrayMenuEntry::Kind::item, std::move(id), std::move(text), std::move(accelerator), {}};
}

TrayMenuEntry separator() {
  return {TrayMenuEntry::Kind::separator, {}, {}, {}, {}};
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

// The accelerator texts come from hotkeys.h, so the menu shows the combinations actually grabbed.
// Ids such as "freeform" and "delay_5" become capture payloads.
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
  const std::vector<TrayMenuEntry> menu = tray_menu();
  // Unknown ids stop here, before action_of would take them for a capture.
  if (!find_item(menu, id)) {
    return;
  }
  switch (action_of(id)) {
    case TrayAction::capture:
      (void)shell.emit(capture_trigger_event, json_quoted(id), every_window);
      return;
    case TrayAction::open_dashboard:
      (void)shell.emit(open_dashboard_event, "null", every_window);
      return;
    case TrayAction::open_vantrel:
      (void)shell.emit(show_home_panel_event, "null", every_window);
      bring_forward(shell, toolbar_label);
      return;
    case TrayAction::toggle_toolbar: {
      // With no toolbar window nothing happens; none is created.
      if (!shell.has_window(toolbar_label)) {
        return;
      }
      // A failed visibility query counts as hidden, so the toolbar is shown.
      const std::expected<bool, std::string> visible = shell.is_window_visible(toolbar_label);
      if (visible && *visible) {
        (void)shell.hide_window(toolbar_label);
      } else {
        (void)shell.show_window(toolbar_label);
      }
      return;
    }
    case TrayAction::preferences:
      // A new preferences window is created only when none exists.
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
  // Short-circuit: bring_forward runs only on a left release, and the home panel is opened only
  // when a toolbar window exists.
  if (left_release && bring_forward(shell, toolbar_label)) {
    (void)shell.emit(show_home_panel_event, "null", every_window);
  }
}

TrayContent tray_content(ShellHandle& shell) {
  return {tray_menu(), std::string(tray_tooltip),
          [&shell](std::string_view id) { handle_tray_menu_event(shell, id); },
          [&shell](const TrayIconEvent& event) { handle_tray_icon_event(shell, event); }};
}

}  // namespace vantrel
