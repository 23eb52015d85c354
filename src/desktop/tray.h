#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_handle.h"

namespace vantrel {

// What choosing a menu item does: a capture item emits "capture-trigger" with its id.
enum class TrayAction {
  none,
  capture,
  open_dashboard,
  open_vantrel,
  toggle_toolbar,
  preferences,
  quit
};

// One entry of the tray menu. Accelerators are shown beside the text only; the
// keys themselves are the global hotkeys.
struct TrayMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string id;  // empty for separators and the submenu
  std::string text;
  std::string accelerator;
  std::vector<TrayMenuEntry> entries;  // a submenu's items
  TrayAction action = TrayAction::none;
};

// The menu, top to bottom.
std::vector<TrayMenuEntry> tray_menu();

inline constexpr std::string_view tray_tooltip = "Vantrel \u2014 Screenshot & Annotate";

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// A mouse message on the tray icon.
struct TrayIconEvent {
  enum class Kind { click, double_click };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::down;
};

// Runs the action of the chosen menu item; unknown ids are ignored. Errors of
// window operations and emits are dropped: the user can simply choose again.
void handle_tray_menu_event(ShellHandle& shell, std::string_view id);

// A left button's release on the icon brings the toolbar forward and opens its
// home panel; every other icon event is ignored.
void handle_tray_icon_event(ShellHandle& shell, const TrayIconEvent& event);

}  // namespace vantrel
