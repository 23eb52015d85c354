#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One entry of a tray menu. Accelerators are shown beside the text only.
struct TrayMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string id;  // empty for separators and submenus
  std::string text;
  std::string accelerator;
  std::vector<TrayMenuEntry> entries;  // a submenu's items
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// A mouse message on the tray icon.
struct TrayIconEvent {
  enum class Kind { click, double_click };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::down;
};

// What a tray icon shows and where what the user does with it goes.
struct TrayContent {
  std::vector<TrayMenuEntry> menu;  // top to bottom
  std::string tooltip;
  // The menu item of `id` was chosen.
  std::function<void(std::string_view id)> item_chosen;
  std::function<void(const TrayIconEvent&)> icon_event;
};

}  // namespace vantrel
