#pragma once

#include <gdk/gdk.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/hotkeys.h"
#include "platform/shell_handle.h"

namespace vantrel {

// System-wide key combinations as passive key grabs on the X root window. Each
// combination is grabbed once per lock-modifier state (none, Caps Lock, Num Lock,
// both), so it still counts while a lock is on. Grabs end with this object.
class KeyGrabs {
 public:
  // Called on the event-loop thread for every press and release of a grabbed
  // combination; a held combination repeats its press without a release between.
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;

  // Starts with no combinations and no handler.
  explicit KeyGrabs(GdkDisplay* display);
  ~KeyGrabs();
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  void set_handler(Handler handler);

  // `text` names the combination in the error. When another client holds the
  // combination the text begins "HotKey already registered: ", and nothing of
  // this combination stays grabbed.
  std::expected<void, std::string> grab(const Shortcut& shortcut, std::string_view text);

 private:
  struct Grab {
    Shortcut shortcut;
    int key_code;
    unsigned modifiers;
  };

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self);
  bool deliver(int key_code, unsigned state, bool pressed);
  void ungrab(const Grab& grab);

  GdkDisplay* display_;
  GdkWindow* root_;
  Handler handler_;
  std::vector<Grab> grabs_;
};

// Grabs Ctrl+Shift+S, Ctrl+Shift+F and Ctrl+Shift+W in that order with one
// handler that emits "capture-trigger" once per hold; the first refusal stops and
// is returned, earlier grabs stay. `shell` must outlive `grabs`.
std::expected<void, std::string> register_hotkeys(KeyGrabs& grabs, ShellHandle& shell);

}  // namespace vantrel
