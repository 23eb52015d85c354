// Presses key combinations at the moment it is asked, so a benchmark can time a
// hotkey from its press. Spawning xdotool for each press would charge its
// start-up (about 25 ms here) to the program being timed.
//
// Reads one combination per line on standard input ("ctrl+shift+f": modifiers
// and one key, each an X keysym name), presses and releases it through the XTEST
// extension, waits until the server has taken the events and answers "pressed",
// or "error: ..." for a name it does not know.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
  if (name == "super") {
    return XK_Super_L;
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

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (display == nullptr ||
      !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "key_presser: no display with the XTEST extension\n");
    return 1;
  }
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << press(display, line) << std::endl;
  }
  XCloseDisplay(display);
  return 0;
}
