/*
 * Turns the three fixed accelerator texts into shortcuts, grabs each one in every lock state, and
 * sends key events through a single handler that emits the capture-trigger event.
 * parse_accelerator splits the text on '+', reading every part but the last as a modifier and the
 * last as a one-character key. register_hotkeys installs the handler before grabbing anything. The
 * handler owns its own copy of the parsed list and a shared HeldShortcuts, so is_new_key_state
 * drops the repeated presses of a held combination before on_capture_shortcut sees them.
 */
#include "desktop/hotkeys.h"

#include <algorithm>
#include <memory>

#include "desktop/events.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

// Both "Ctrl" and "Control" set the same flag. Names are case-sensitive, so "ctrl" is refused and
// reported as an unknown modifier. Naming a modifier twice is accepted.
bool set_modifier(Modifiers& modifiers, std::string_view name) {
  if (name == "Ctrl" || name == "Control") {
    modifiers.control = true;
  } else if (name == "Shift") {
    modifiers.shift = true;
  } else if (name == "Alt") {
    modifiers.alt = true;
  } else if (name == "Super") {
    modifiers.super = true;
  } else {
    return false;
  }
  return true;
}

// A key is exactly one ASCII letter or digit, so names such as "F5" or "Space" are refused.
bool is_key(std::string_view name) {
  return name.size() == 1 &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z') ||
          (name[0] >= '0' && name[0] <= '9'));
}

// Keys are stored in upper case, so "Ctrl+s" and "Ctrl+S" give the same shortcut.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::expected<Shortcut, std::string> parse_accelerator(std::string_view text) {
  const auto fail = [text](std::string_view why) {
    return std::unexpected("Failed to parse accelerator \"" + std::string(text) +
                           "\": " + std::string(why));
  };
  Shortcut shortcut;
  std::string_view rest = text;
  // Each pass takes the text up to the next '+'. When no '+' is left, that last part must be the
  // key. For example, "Ctrl+Shift+S" sets control, then shift, then key 'S'. An empty text or a
  // trailing '+' leaves an empty last part, reported as "no key". "Ctrl++S" yields an empty
  // modifier part, reported as unknown modifier "".
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (!is_key(part)) {
        return fail(part.empty() ? "no key" : "unknown key \"" + std::string(part) + "\"");
      }
      shortcut.key = upper(part[0]);
      return shortcut;
    }
    if (!set_modifier(shortcut.modifiers, part)) {
      return fail("unknown modifier \"" + std::string(part) + "\"");
    }
    rest.remove_prefix(plus + 1);
  }
}

// Stops at the first text that fails and returns its error. The result keeps the order and count
// of capture_hotkeys, which register_hotkeys relies on to pair each entry with its accelerator
// text.
std::expected<std::vector<CaptureShortcut>, std::string> parse_capture_shortcuts() {
  std::vector<CaptureShortcut> shortcuts;
  for (const CaptureHotkey& hotkey : capture_hotkeys) {
    std::expected<Shortcut, std::string> shortcut = parse_accelerator(hotkey.accelerator);
    if (!shortcut) {
      return std::unexpected(std::move(shortcut.error()));
    }
    shortcuts.push_back({*shortcut, hotkey.capture});
  }
  return shortcuts;
}

void on_capture_shortcut(ShellHandle& shell, std::span<const CaptureShortcut> shortcuts,
                         const Shortcut& fired, ShortcutState state) {
  if (state == ShortcutState::released) {
    return;
  }
  // Matches on Shortcut equality, that is modifiers and key; the first match wins.
  const auto found = std::ranges::find(shortcuts, fired, &CaptureShortcut::shortcut);
  if (found != shortcuts.end()) {
    (void)shell.emit(capture_trigger_event, json_quoted(found->capture), every_window);
  }
}

// A press counts only if the combination was not already down, and a release only if it was. So
// press, repeated press, release gives true, false, true, and a release with no recorded press is
// dropped.
bool is_new_key_state(HeldShortcuts& held, const Shortcut& shortcut, ShortcutState state) {
  const auto found = std::find(held.held.begin(), held.held.end(), shortcut);
  const bool was_down = found != held.held.end();
  if (state == ShortcutState::pressed) {
    if (!was_down) {
      held.held.push_back(shortcut);
    }
    return !was_down;
  }
  if (was_down) {
    held.held.erase(found);
  }
  return was_down;
}

std::expected<void, std::string> grab_hotkey(KeyGrabber& grabber, const Shortcut& shortcut,
                                             std::string_view text) {
  for (std::size_t state = 0; state < lock_states.size(); ++state) {
    std::expected<void, GrabRefusal> grabbed = grabber.grab(shortcut, lock_states[state]);
    if (grabbed) {
      continue;
    }
    // Only the lock states below `state` were grabbed by this call, so only those are released.
    for (std::size_t held = 0; held < state; ++held) {
      grabber.release(shortcut, lock_states[held]);
    }
    if (grabbed.error().taken) {
      return std::unexpected("HotKey already registered: " + std::string(text));
    }
    return std::unexpected("Failed to register hotkey " + std::string(text) + ": " +
                           grabbed.error().cause);
  }
  return {};
}

std::expected<void, std::string> register_hotkeys(KeyGrabber& grabber, ShellHandle& shell) {
  std::expected<std::vector<CaptureShortcut>, std::string> shortcuts = parse_capture_shortcuts();
  if (!shortcuts) {
    return std::unexpected(std::move(shortcuts.error()));
  }
  // The held set is shared by every copy of the handler and lives as long as the handler does.
  // `shell` is captured by reference, which is why it must outlive the grabs.
  auto held = std::make_shared<HeldShortcuts>();
  grabber.set_handler(
      [&shell, copies = *shortcuts, held](const Shortcut& fired, ShortcutState state) {
        if (is_new_key_state(*held, fired, state)) {
          on_capture_shortcut(shell, copies, fired, state);
        }
      });
  // Index i pairs the parsed entry with capture_hotkeys[i].accelerator for the error text. A later
  // refusal returns without releasing the combinations grabbed before it.
  for (std::size_t i = 0; i < shortcuts->size(); ++i) {
    if (std::expected<void, std::string> grabbed =
            grab_hotkey(grabber, (*shortcuts)[i].shortcut, capture_hotkeys[i].accelerator);
        !grabbed) {
      return grabbed;
    }
  }
  return {};
}

}  // namespace vantrel
