#pragma once

// Include after the test library: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

namespace vantrel::testing {

// Another client's passive grab of a combination, on its own connection.
class ForeignGrab {
 public:
  ForeignGrab(const char* key, unsigned modifiers) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) {
      return;
    }
    refused_by_server = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
      refused_by_server = refused_by_server || error->error_code == BadAccess;
      return 0;
    });
    XGrabKey(display_, XKeysymToKeycode(display_, XStringToKeysym(key)), modifiers,
             DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    held_ = !refused_by_server;
  }
  ~ForeignGrab() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  bool opened() const { return display_ != nullptr; }
  bool held() const { return held_; }

 private:
  static inline bool refused_by_server = false;
  Display* display_;
  bool held_ = false;
};

}  // namespace vantrel::testing
