// Acts the moment a window appears, as a quick hand does, and times it: a story or a
// benchmark needs the key sent within a millisecond of the window becoming viewable,
// which polling with xdotool and xprop (tens of milliseconds a look) cannot give.
//
// Reads one order a line on standard input and answers one line each:
//   mark                 answers "marked": times are counted from now
//   press COMBINATION    presses and releases "ctrl+shift+s" (modifiers and one key,
//                        X keysym names) through XTEST; answers "pressed", and the
//                        time counts from the press
//   await ROLE KEYS      waits until a window whose WM_WINDOW_ROLE is ROLE is viewable,
//                        then at once presses KEYS ("-" for none); answers
//                        "viewable MS" (milliseconds since the mark or press)
//   gone ROLE            waits until no such window is viewable; answers "gone MS"
//   drag X Y DX DY       presses the first button at X,Y and moves the pointer by DX,DY,
//                        then reads the screen until the 8 x 8 pixels above and left of
//                        X,Y, outside the selection, are dimmed (at most 70% as bright
//                        as before the press); answers "dimmed MS" (since the press).
//                        The button stays held: "release" lets it go
//   composited           answers "composited yes" while a compositing manager owns
//                        the screen, else "composited no"
// A wait gives up after 20 s with "timeout MS". A bad order answers "error: ...".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto give_up_after = std::chrono::seconds(20);

KeySym keysym_named(const std::string& name) {
  if (name == "ctrl") {
    return XK_Control_L;
  }
  if (name == "shift") {
    return XK_Shift_L;
  }
  if (name == "alt") {
    return XK_Alt_L;
  }
  return XStringToKeysym(name.c_str());
}

std::string press(Display* display, const std::string& combination) {
  std::vector<KeyCode> codes;
  std::istringstream parts(combination);
  for (std::string name; std::getline(parts, name, '+');) {
    const KeySym symbol = keysym_named(name);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
      return "error: no key named " + name;
    }
    codes.push_back(code);
  }
  for (KeyCode code : codes) {
    XTestFakeKeyEvent(display, code, True, CurrentTime);
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
  }
  XSync(display, False);
  return "pressed";
}

// Pointer and button through XTEST, as a hand would.
void pointer_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

void first_button(Display* display, bool down) {
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XSync(display, False);
}

// The summed brightness of the screen's 8 x 8 pixels at x, y as it is shown now: the
// root window's image holds what a compositing manager drew, too.
long brightness_at(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 8, 8, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return -1;
  }
  long sum = 0;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      sum += static_cast<long>(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff));
    }
  }
  XDestroyImage(image);
  return sum;
}

std::string drag_until_dimmed(Display* display, int x, int y, int dx, int dy,
                              Clock::time_point& since) {
  const int probe_x = x - 16, probe_y = y - 16;
  if (probe_x < 0 || probe_y < 0) {
    return "error: the press must leave room above and left of it";
  }
  pointer_to(display, x, y);
  const long before = brightness_at(display, probe_x, probe_y);
  if (before < 64 * 60) {
    return "error: the screen is too dark there to see it dimmed";
  }
  since = Clock::now();
  first_button(display, true);
  pointer_to(display, x + dx / 2, y + dy / 2);
  pointer_to(display, x + dx, y + dy);
  const auto deadline = since + give_up_after;
  while (Clock::now() < deadline) {
    const long now = brightness_at(display, probe_x, probe_y);
    if (now >= 0 && now * 10 <= before * 7) {
      return "dimmed " +
             std::to_string(
                 std::chrono::duration<double, std::milli>(Clock::now() - since).count());
    }
    timeval pause{0, 1000};
    select(0, nullptr, nullptr, nullptr, &pause);
  }
  return "timeout " +
         std::to_string(std::chrono::duration<double, std::milli>(Clock::now() - since).count());
}

bool has_role(Display* display, Window window, const std::string& role) {
  static const Atom role_atom = XInternAtom(display, "WM_WINDOW_ROLE", False);
  XTextProperty text{};
  if (!XGetTextProperty(display, window, &text, role_atom) || text.value == nullptr) {
    return false;
  }
  const bool same = std::string(reinterpret_cast<char*>(text.value), text.nitems) == role;
  XFree(text.value);
  return same;
}

// Whether a viewable window with the role lies among the root's children or theirs
// (a window manager's frames hold the windows it manages).
bool viewable_with_role(Display* display, Window parent, const std::string& role, int depth) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) {
    return false;
  }
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    found = has_role(display, children[i], role) ||
            (depth > 0 && viewable_with_role(display, children[i], role, depth - 1));
  }
  if (children) {
    XFree(children);
  }
  return found;
}

// Waits for the window's viewability to be `wanted`, looking again on every map or
// unmap under the root or a frame, and every 5 ms in case one went unseen.
bool wait_for(Display* display, const std::string& role, bool wanted) {
  const Window root = DefaultRootWindow(display);
  const auto deadline = Clock::now() + give_up_after;
  while (Clock::now() < deadline) {
    if (viewable_with_role(display, root, role, 2) == wanted) {
      return true;
    }
    timeval wait{0, 5000};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    if (XPending(display) == 0) {
      select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        XSelectInput(display, event.xcreatewindow.window, SubstructureNotifyMask);
      }
    }
  }
  return false;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (display == nullptr ||
      !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "window_watch: no display with the XTEST extension\n");
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  Window up = 0, top = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &top, &up, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XSelectInput(display, children[i], SubstructureNotifyMask);
    }
    XFree(children);
  }
  XSync(display, False);

  auto since = Clock::now();
  const auto elapsed = [&since] {
    return std::to_string(std::chrono::duration<double, std::milli>(Clock::now() - since).count());
  };
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream order(line);
    std::string verb, role, keys;
    order >> verb >> role >> keys;
    if (verb == "mark") {
      since = Clock::now();
      std::cout << "marked" << std::endl;
    } else if (verb == "press") {
      since = Clock::now();
      std::cout << press(display, role) << std::endl;
    } else if (verb == "await" && !role.empty() && !keys.empty()) {
      if (!wait_for(display, role, true)) {
        std::cout << "timeout " << elapsed() << std::endl;
        continue;
      }
      const std::string at = elapsed();
      const std::string pressed = keys == "-" ? "pressed" : press(display, keys);
      std::cout << (pressed == "pressed" ? "viewable " + at : pressed) << std::endl;
    } else if (verb == "drag") {
      std::istringstream numbers(line.substr(verb.size()));
      int x = 0, y = 0, dx = 0, dy = 0;
      if (numbers >> x >> y >> dx >> dy) {
        std::cout << drag_until_dimmed(display, x, y, dx, dy, since) << std::endl;
      } else {
        std::cout << "error: drag X Y DX DY" << std::endl;
      }
    } else if (verb == "composited") {
      const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
      const Atom selection = XInternAtom(display, name.c_str(), False);
      std::cout << (XGetSelectionOwner(display, selection) != None ? "composited yes"
                                                                   : "composited no")
                << std::endl;
    } else if (verb == "release") {
      first_button(display, false);
      std::cout << "released" << std::endl;
    } else if (verb == "gone" && !role.empty()) {
      const bool gone = wait_for(display, role, false);
      std::cout << (gone ? "gone " : "timeout ") << elapsed() << std::endl;
    } else {
      std::cout << "error: unknown order: " << line << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
