#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rgba_image.h"

namespace vantrel::testing {

// A second X client that puts known things on the screen, as another program would.
class XPainter {
 public:
  XPainter();
  ~XPainter();
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_atom_t atom(const std::string& name);

  // An override-redirect window (no manager touches it) showing `image` at (x, y).
  xcb_window_t show_picture(const RgbaImage& image, std::int16_t x, std::int16_t y);

  // A managed top-level window filled with one colour (0xRRGGBB), with the given
  // _NET_WM_PID (0 for none) and titles; waits until the window manager lists it.
  struct Titles {
    std::string net_wm_name;  // UTF-8, empty for none
    std::string wm_name;      // bytes of WM_NAME
    std::string wm_name_type = "STRING";
  };
  struct Placement {
    std::int16_t x, y;
    std::uint16_t width, height;
  };
  xcb_window_t open_window(const Titles& titles, std::uint32_t colour, std::uint32_t pid,
                           const Placement& placement);
  // The same without a window manager to wait for.
  xcb_window_t open_unmanaged(const Titles& titles, std::uint32_t colour,
                              const Placement& placement);
  void minimise(xcb_window_t window);  // and wait until the manager marks it hidden
  // Gives the window the keyboard focus, as a program may, and waits until the
  // manager names it the active window.
  void focus(xcb_window_t window);
  // Clicks the window where no other of `others` covers it, as a user does, and waits
  // until the manager names it the active window.
  void click(xcb_window_t window, const std::vector<xcb_window_t>& others);
  xcb_window_t active_window();
  void destroy(xcb_window_t window);
  // Every request so far has been handled by the server.
  void sync();

  std::vector<xcb_window_t> client_list();
  bool has_state(xcb_window_t window, const std::string& state);
  // The window sits whole inside the frame its manager gave it.
  bool framed(xcb_window_t window);
  bool wait_until_no_clients();

 private:
  xcb_window_t create_titled(const Titles& titles, std::uint32_t colour, std::uint32_t pid,
                             const Placement& placement);
  void put_picture(xcb_window_t window, const RgbaImage& image);

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace vantrel::testing
