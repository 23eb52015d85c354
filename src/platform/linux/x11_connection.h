#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
// An xcb reply, freed with its owner.
template <typename T>
using XReply = std::unique_ptr<T, FreeReply>;

std::string x_error_text(const xcb_generic_error_t* error);

// Takes an xcb reply and its error, turning a missing reply into an error text
// that starts with `what`.
template <typename T>
std::expected<XReply<T>, std::string> take_reply(T* reply, xcb_generic_error_t* error,
                                                 std::string_view what) {
  if (error != nullptr) {
    std::string text = std::string(what) + ": " + x_error_text(error);
    std::free(error);
    std::free(reply);
    return std::unexpected(text);
  }
  if (reply == nullptr) {
    return std::unexpected(std::string(what) + ": the X server connection is broken");
  }
  return XReply<T>(reply);
}

enum XAtom {
  utf8_string,
  net_wm_name,
  net_wm_pid,
  net_wm_state,
  net_wm_state_hidden,
  net_wm_window_type,
  net_wm_window_type_desktop,
  net_wm_window_type_dock,
  net_client_list_stacking,
  net_client_list,
  net_supporting_wm_check,
  net_active_window,
  x_atom_count,
};

// One connection to the X server, kept for the program's life, with what it learnt
// when it opened. Xlib is there for its text conversions; requests go through xcb.
// The capture commands use it from the GTK main thread only, so nothing here locks.
struct X11Connection {
  X11Connection() = default;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  int screen_number = 0;
  xcb_screen_t* screen = nullptr;
  xcb_atom_t atoms[x_atom_count] = {};
  xcb_atom_t compositor_selection = XCB_NONE;  // _NET_WM_CM_Sn
  bool randr_monitors = false;                 // RandR 1.5
  bool composite = false;                      // Composite 0.2
  bool shm = false;                            // MIT-SHM
};

// `display_name` empty means $DISPLAY.
std::expected<std::unique_ptr<X11Connection>, std::string> open_x11_connection(
    const std::string& display_name);

// An error text when the connection has broken.
std::expected<void, std::string> check_x11_connection(const X11Connection& connection);

struct ScreenSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The root window's size now: RandR changes it while the program runs, and the
// size in the connection setup stays what it was at the start.
std::expected<ScreenSize, std::string> current_screen_size(const X11Connection& connection);

}  // namespace vantrel
