#include "platform/linux/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

namespace vantrel {
namespace {

constexpr unsigned combination_mask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(const Modifiers& modifiers) {
  return (modifiers.control ? ControlMask : 0u) | (modifiers.shift ? ShiftMask : 0u) |
         (modifiers.alt ? Mod1Mask : 0u) | (modifiers.super ? Mod4Mask : 0u);
}

// Caps Lock is Lock; Num Lock sits on Mod2 in every common keymap.
unsigned x_locks(LockKeys locks) {
  return (locks.caps ? LockMask : 0u) | (locks.num ? Mod2Mask : 0u);
}

Display* x_display(GdkDisplay* display) {
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

X11KeyGrabs::X11KeyGrabs(GdkDisplay* display)
    : display_(display),
      root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))) {
  // Without it a held key arrives as release and press pairs, and a hold could
  // not be told from quick presses.
  XkbSetDetectableAutoRepeat(x_display(display_), True, nullptr);
  gdk_window_add_filter(root_, &X11KeyGrabs::filter, this);
}

X11KeyGrabs::~X11KeyGrabs() {
  gdk_window_remove_filter(root_, &X11KeyGrabs::filter, this);
  gdk_x11_display_error_trap_push(display_);
  for (const Grab& grab : grabs_) {
    ungrab(grab);
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  // Waits for the server, so the combinations are free once this returns.
  gdk_display_sync(display_);
}

void X11KeyGrabs::set_handler(Handler handler) {
  handler_ = std::move(handler);
}

std::expected<void, GrabRefusal> X11KeyGrabs::grab(const Shortcut& shortcut, LockKeys locks) {
  const char name[2] = {shortcut.key, '\0'};
  const KeySym symbol = XStringToKeysym(name);
  const int key_code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x_display(display_), symbol);
  if (key_code == 0) {
    return std::unexpected(GrabRefusal{false, std::string("the keyboard has no key ") + name});
  }
  const Grab grab = {shortcut, locks, key_code, x_modifiers(shortcut.modifiers)};
  gdk_x11_display_error_trap_push(display_);
  XGrabKey(x_display(display_), key_code, grab.modifiers | x_locks(locks), GDK_WINDOW_XID(root_),
           False, GrabModeAsync, GrabModeAsync);
  // The refusal arrives asynchronously; popping the trap waits for the server.
  const int error = gdk_x11_display_error_trap_pop(display_);
  if (error == BadAccess) {
    return std::unexpected(GrabRefusal{true, {}});
  }
  if (error != 0) {
    char description[256];
    XGetErrorText(x_display(display_), error, description, sizeof description);
    return std::unexpected(GrabRefusal{false, description});
  }
  grabs_.push_back(grab);
  return {};
}

void X11KeyGrabs::release(const Shortcut& shortcut, LockKeys locks) {
  const auto found = std::ranges::find_if(
      grabs_, [&](const Grab& grab) { return grab.shortcut == shortcut && grab.locks == locks; });
  if (found == grabs_.end()) {
    return;
  }
  gdk_x11_display_error_trap_push(display_);
  ungrab(*found);
  gdk_x11_display_error_trap_pop_ignored(display_);
  gdk_display_sync(display_);
  grabs_.erase(found);
}

void X11KeyGrabs::ungrab(const Grab& grab) {
  XUngrabKey(x_display(display_), grab.key_code, grab.modifiers | x_locks(grab.locks),
             GDK_WINDOW_XID(root_));
}

GdkFilterReturn X11KeyGrabs::filter(GdkXEvent* native, GdkEvent*, gpointer self) {
  const XEvent* event = static_cast<const XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) {
    return GDK_FILTER_CONTINUE;
  }
  const bool ours = static_cast<X11KeyGrabs*>(self)->deliver(
      static_cast<int>(event->xkey.keycode), event->xkey.state, event->type == KeyPress);
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool X11KeyGrabs::deliver(int key_code, unsigned state, bool pressed) {
  // A combination is grabbed once per lock state; the handler hears it once.
  std::vector<Shortcut> delivered;
  for (const Grab& grab : grabs_) {
    // A release counts by its key alone: the modifiers may already be up.
    const bool matches =
        grab.key_code == key_code && (!pressed || (state & combination_mask) == grab.modifiers);
    if (!matches || std::ranges::find(delivered, grab.shortcut) != delivered.end()) {
      continue;
    }
    delivered.push_back(grab.shortcut);
    if (handler_) {
      handler_(grab.shortcut, pressed ? ShortcutState::pressed : ShortcutState::released);
    }
  }
  return !delivered.empty();
}

}  // namespace vantrel
