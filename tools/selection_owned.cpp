// Waits until a selection of the X server named by $DISPLAY has an owner, for at most
// the given seconds: a compositing manager owns _NET_WM_CM_S<screen> from the moment
// it composites, so a session can start its program only once the desktop is whole,
// and a notification area owns _NET_SYSTEM_TRAY_S<screen>.
//   selection_owned NAME [SECONDS]
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: selection_owned NAME [SECONDS]\n", stderr);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("selection_owned: cannot open the display\n", stderr);
    return 1;
  }
  const Atom selection = XInternAtom(display, argv[1], False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 1;
  while (std::chrono::steady_clock::now() < end) {
    if (XGetSelectionOwner(display, selection) != None) {
      status = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status != 0) {
    std::fprintf(stderr, "selection_owned: nobody took %s\n", argv[1]);
  }
  XCloseDisplay(display);
  return status;
}
