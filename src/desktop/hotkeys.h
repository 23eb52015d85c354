#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_grabber.h"
#include "platform/shell_handle.h"

namespace vantrel {

// Reads an accelerator text such as "Ctrl+Shift+S".
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

// The three combinations, in the order they are registered. They are fixed: the
// hotkey texts of the settings are never read. The tray menu shows them and new
// settings store them.
inline constexpr std::string_view region_accelerator = "Ctrl+Shift+S";
inline constexpr std::string_view fullscreen_accelerator = "Ctrl+Shift+F";
inline constexpr std::string_view active_window_accelerator = "Ctrl+Shift+W";

// A fixed combination and the capture it starts, the payload of "capture-trigger".
struct CaptureHotkey {
  std::string_view accelerator;
  std::string_view capture;
};
inline constexpr std::array<CaptureHotkey, 3> capture_hotkeys = {{
    {region_accelerator, "region"},
    {fullscreen_accelerator, "fullscreen"},
    {active_window_accelerator, "window"},
}};

struct CaptureShortcut {
  Shortcut shortcut;
  std::string_view capture;
  bool operator==(const CaptureShortcut&) const = default;
};

// The three fixed combinations parsed, in the same order.
std::expected<std::vector<CaptureShortcut>, std::string> parse_capture_shortcuts();

// A press of one of `shortcuts` emits "capture-trigger" with its capture; a release,
// or a combination not among them, does nothing. An emit error is dropped.
void on_capture_shortcut(ShellHandle& shell, std::span<const CaptureShortcut> shortcuts,
                         const Shortcut& fired, ShortcutState state);

// Holding a combination down makes the X server repeat its press until the
// release; only the first press of each hold counts.
struct HeldShortcuts {
  std::vector<Shortcut> held;
};

// Whether this press or release is the first of its hold and should reach the
// handler, remembering which combinations are down.
bool is_new_key_state(HeldShortcuts& held, const Shortcut& shortcut, ShortcutState state);

// A combination is grabbed once per lock state, so it still counts while a lock is on.
inline constexpr std::array<LockKeys, 4> lock_states = {
    LockKeys{}, LockKeys{.caps = true}, LockKeys{.num = true}, LockKeys{.caps = true, .num = true}};

// Grabs the combination in every lock state; `text` names it in the error. Another
// client may hold only some of the states, so a refusal releases those already
// grabbed: nothing of the combination stays. The error reads "HotKey already
// registered: " and the text when another client holds it.
std::expected<void, std::string> grab_hotkey(KeyGrabber& grabber, const Shortcut& shortcut,
                                             std::string_view text);

// Grabs Ctrl+Shift+S, Ctrl+Shift+F and Ctrl+Shift+W in that order with one
// handler that emits "capture-trigger" once per hold; the first refusal stops and
// is returned, earlier grabs stay. `shell` must outlive the grabs.
std::expected<void, std::string> register_hotkeys(KeyGrabber& grabber, ShellHandle& shell);

}  // namespace vantrel
