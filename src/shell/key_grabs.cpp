/*
 * Holds system-wide key combinations as passive X grabs on the root window and reads their key
 * events through a GDK filter on that window. grab turns a one-character key into a keycode, grabs
 * it under each lock variant inside an X error trap, and records it only when the server accepted
 * every request. filter passes presses and releases to deliver, which calls the handler for each
 * recorded grab that matches and swallows the event if any did. register_hotkeys sets a handler
 * that filters repeated states and then grabs the parsed capture shortcuts in order; the
 * destructor removes the filter and every grab.
 */
#include "shell/key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <memory>

namespace vantrel {
namespace {

// Caps Lock is Lock; Num Lock sits on Mod2 in every common keymap.
constexpr std::array<unsigned, 4> lock_variants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Only these four bits are compared on a press, so lock and other modifier bits are ignored.
// Example: Ctrl+Shift with Num Lock gives ControlMask|ShiftMask|Mod2Mask; masking leaves
// ControlMask|ShiftMask, equal to a Ctrl+Shift grab.
constexpr unsigned combination_mask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(const Modifiers& modifiers) {
  return (modifiers.control ? ControlMask : 0u) | (modifiers.shift ? ShiftMask : 0u) |
         (modifiers.alt ? Mod1Mask : 0u) | (modifiers.super ? Mod4Mask : 0u);
}

Display* x_display(GdkDisplay* display) {
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

KeyGrabs::KeyGrabs(GdkDisplay* display)
    : display_(display),
      root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))) {
  // Without it a held key arrives as release and press pairs, and a hold could
  // not be told from quick presses.
  XkbSetDetectableAutoRepeat(x_display(display_), True, nullptr);
  // The filter receives this pointer, so the object must stay at this address until the destructor
  // removes the filter.
  gdk_window_add_filter(root_, &KeyGrabs::filter, this);
}

KeyGrabs::~KeyGrabs() {
  gdk_window_remove_filter(root_, &KeyGrabs::filter, this);
  // Errors from the ungrab requests are trapped and ignored.
  gdk_x11_display_error_trap_push(display_);
  for (const Grab& grab : grabs_) {
    ungrab(grab);
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  // Waits for the server, so the combinations are free once this returns.
  gdk_display_sync(display_);
}

void KeyGrabs::set_handler(Handler handler) {
  handler_ = std::move(handler);
}

std::expected<void, std::string> KeyGrabs::grab(const Shortcut& shortcut, std::string_view text) {
  // The key character is read as a keysym name.
  const char name[2] = {shortcut.key, '\0'};
  const KeySym symbol = XStringToKeysym(name);
  // Keycode 0 covers both a name with no keysym and a keysym on no key of this keyboard, so one
  // error serves both.
  const int key_code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x_display(display_), symbol);
  if (key_code == 0) {
    return std::unexpected("Failed to register hotkey " + std::string(text) +
                           ": the keyboard has no key " + name);
  }
  const Grab grab = {shortcut, key_code, x_modifiers(shortcut.modifiers)};
  Window root = GDK_WINDOW_XID(root_);

  gdk_x11_display_error_trap_push(display_);
  // Four requests, one per lock variant, so Ctrl+Shift+S also fires with Caps Lock, Num Lock, or
  // both on.
  for (unsigned lock : lock_variants) {
    XGrabKey(x_display(display_), key_code, grab.modifiers | lock, root, False, GrabModeAsync,
             GrabModeAsync);
  }
  // The refusal arrives asynchronously; popping the trap waits for the server.
  const int error = gdk_x11_display_error_trap_pop(display_);
  if (error != 0) {
    // Another client may hold only some lock variants; keep none of this one.
    gdk_x11_display_error_trap_push(display_);
    // Releases all four variants, including those the server granted.
    ungrab(grab);
    gdk_x11_display_error_trap_pop_ignored(display_);
    // Waits until the ungrabs have reached the server before reporting the failure.
    gdk_display_sync(display_);
    if (error == BadAccess) {
      return std::unexpected("HotKey already registered: " + std::string(text));
    }
    char description[256];
    XGetErrorText(x_display(display_), error, description, sizeof description);
    return std::unexpected("Failed to register hotkey " + std::string(text) + ": " + description);
  }
  // Recorded only once all four requests succeeded, so deliver and the destructor see only granted
  // grabs.
  grabs_.push_back(grab);
  return {};
}

void KeyGrabs::ungrab(const Grab& grab) {
  for (unsigned lock : lock_variants) {
    XUngrabKey(x_display(display_), grab.key_code, grab.modifiers | lock, GDK_WINDOW_XID(root_));
  }
}

GdkFilterReturn KeyGrabs::filter(GdkXEvent* native, GdkEvent*, gpointer self) {
  const XEvent* event = static_cast<const XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) {
    return GDK_FILTER_CONTINUE;
  }
  const bool ours = static_cast<KeyGrabs*>(self)->deliver(
      static_cast<int>(event->xkey.keycode), event->xkey.state, event->type == KeyPress);
  // GDK_FILTER_REMOVE keeps GDK from handling a grabbed key any further.
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool KeyGrabs::deliver(int key_code, unsigned state, bool pressed) {
  bool ours = false;
  // Every matching grab fires, not only the first; a release fires for each grab on that key code
  // whatever its modifiers.
  for (const Grab& grab : grabs_) {
    // A release counts by its key alone: the modifiers may already be up.
    const bool matches =
        grab.key_code == key_code && (!pressed || (state & combination_mask) == grab.modifiers);
    if (!matches) {
      continue;
    }
    ours = true;
    if (handler_) {
      handler_(grab.shortcut, pressed ? ShortcutState::pressed : ShortcutState::released);
    }
  }
  return ours;
}

std::expected<void, std::string> register_hotkeys(KeyGrabs& grabs, ShellHandle& shell) {
  std::expected<std::vector<Shortcut>, std::string> shortcuts = parse_capture_shortcuts();
  if (!shortcuts) {
    return std::unexpected(std::move(shortcuts.error()));
  }
  // The handler keeps its own copies of the first two shortcuts and shares held across calls, so
  // the per-shortcut key state outlives this function; shell is held by reference.
  const CaptureShortcuts copies = {(*shortcuts)[0], (*shortcuts)[1]};
  auto held = std::make_shared<HeldShortcuts>();
  grabs.set_handler([&shell, copies, held](const Shortcut& fired, ShortcutState state) {
    if (is_new_key_state(*held, fired, state)) {
      on_capture_shortcut(shell, copies, fired, state);
    }
  });
  // The handler is set before any grab, so an event arriving right after a grab already finds it;
  // capture_accelerators[i] names the combination in errors.
  for (std::size_t i = 0; i < shortcuts->size(); ++i) {
    if (std::expected<void, std::string> grabbed =
            grabs.grab((*shortcuts)[i], capture_accelerators[i]);
        !grabbed) {
      // Stops at the first failure; grabs already made stay in grabs_ until the destructor
      // releases them.
      return grabbed;
    }
  }
  return {};
}

}  // namespace vantrel
