#pragma once

#include <expected>
#include <functional>
#include <string>

namespace vantrel {

// The desktop's system-wide key combinations: what one is, and the grabs that
// make its presses reach the program whichever window has the focus.

struct Modifiers {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Modifiers&) const = default;
};

// A key combination, as an accelerator text such as "Ctrl+Shift+S" reads. The key
// is an upper-case letter or a digit.
struct Shortcut {
  Modifiers modifiers;
  char key = 0;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { pressed, released };

// The lock keys that may be on while a combination is pressed.
struct LockKeys {
  bool caps = false;
  bool num = false;
  bool operator==(const LockKeys&) const = default;
};

// Why the desktop refused a grab: another client holds the combination, or the
// desktop's description of what else went wrong.
struct GrabRefusal {
  bool taken = false;
  std::string cause;
};

// The desktop's system-wide key grabs, one combination in one lock state at a time.
class KeyGrabber {
 public:
  // Hears every press and release of a grabbed combination, once whatever locks are
  // on; a held combination repeats its press without a release between.
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;

  virtual ~KeyGrabber() = default;
  virtual void set_handler(Handler handler) = 0;
  virtual std::expected<void, GrabRefusal> grab(const Shortcut& shortcut, LockKeys locks) = 0;
  virtual void release(const Shortcut& shortcut, LockKeys locks) = 0;
};

}  // namespace vantrel
