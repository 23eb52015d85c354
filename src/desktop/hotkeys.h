#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_handle.h"

namespace vantrel {

struct Modifiers {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Modifiers&) const = default;
};

// The parsed form of an accelerator text such as "Ctrl+Shift+S". The key is an
// upper-case letter or a digit.
struct Shortcut {
  Modifiers modifiers;
  char key = 0;
  bool operator==(const Shortcut&) const = default;
};

std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

// The three combinations, in the order they are registered. They are fixed: the
// hotkey texts of the settings are never read.
inline constexpr std::array<std::string_view, 3> capture_accelerators = {
    "Ctrl+Shift+S", "Ctrl+Shift+F", "Ctrl+Shift+W"};

// The three fixed texts parsed, in the same order.
std::expected<std::vector<Shortcut>, std::string> parse_capture_shortcuts();

// The shortcuts the handler compares a fired one against.
struct CaptureShortcuts {
  Shortcut region;
  Shortcut fullscreen;
};

enum class ShortcutState { pressed, released };

// A press emits "capture-trigger" with "region", "fullscreen" or, for any other
// shortcut, "window"; a release does nothing. An emit error is dropped.
void on_capture_shortcut(ShellHandle& shell, const CaptureShortcuts& shortcuts,
                         const Shortcut& fired, ShortcutState state);

// Holding a combination down makes the X server repeat its press until the
// release; only the first press of each hold counts.
struct HeldShortcuts {
  std::vector<Shortcut> held;
};

// Whether this press or release is the first of its hold and should reach the
// handler, remembering which combinations are down.
bool is_new_key_state(HeldShortcuts& held, const Shortcut& shortcut, ShortcutState state);

}  // namespace vantrel
