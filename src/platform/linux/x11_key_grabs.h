#pragma once

#include <gdk/gdk.h>

#include <expected>
#include <vector>

#include "platform/key_grabber.h"

namespace vantrel {

// System-wide key combinations as passive key grabs on the X root window. Grabs end
// with this object.
class X11KeyGrabs final : public KeyGrabber {
 public:
  // Starts with no combinations and no handler.
  explicit X11KeyGrabs(GdkDisplay* display);
  ~X11KeyGrabs() override;
  X11KeyGrabs(const X11KeyGrabs&) = delete;
  X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

  // Called on the event-loop thread.
  void set_handler(Handler handler) override;
  std::expected<void, GrabRefusal> grab(const Shortcut& shortcut, LockKeys locks) override;
  void release(const Shortcut& shortcut, LockKeys locks) override;

 private:
  struct Grab {
    Shortcut shortcut;
    LockKeys locks;
    int key_code;
    unsigned modifiers;  // of the combination, without the locks
  };

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self);
  bool deliver(int key_code, unsigned state, bool pressed);
  void ungrab(const Grab& grab);

  GdkDisplay* display_;
  GdkWindow* root_;
  Handler handler_;
  std::vector<Grab> grabs_;
};

}  // namespace vantrel
