/*
 * Opens and describes the program's X server connection. Xlib opens the display, then hands its
 * event queue to xcb, which carries every request after that. Opening finds the default screen in
 * the setup data, resolves the atoms the capture code uses with one round trip, and records which
 * of RandR 1.5, MIT-SHM and Composite 0.2 the server offers. The other functions report a broken
 * connection and turn xcb errors and replies into error texts.
 */
#include "platform/linux/x11_connection.h"

#include <X11/Xlib-xcb.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cstring>
#include <iterator>

namespace vantrel {
namespace {

// Indexed by XAtom, so the order here has to match that enum entry for entry.
const char* const atom_names[x_atom_count] = {
    "UTF8_STRING",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CLIENT_LIST",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_ACTIVE_WINDOW",
};

// All intern requests are sent before any reply is read, so the whole set costs one round trip. A
// name whose reply is missing is left as XCB_NONE.
void intern_atoms(X11Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  xcb_intern_atom_cookie_t cookies[x_atom_count];
  for (int i = 0; i < x_atom_count; ++i) {
    cookies[i] = xcb_intern_atom(xcb, 0, std::strlen(atom_names[i]), atom_names[i]);
  }
  // The per-screen selection that a compositing manager owns; for screen 0 it is _NET_WM_CM_S0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(connection.screen_number);
  auto selection_cookie = xcb_intern_atom(xcb, 0, selection.size(), selection.c_str());
  for (int i = 0; i < x_atom_count; ++i) {
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookies[i], nullptr));
    connection.atoms[i] = reply ? reply->atom : XCB_NONE;
  }
  XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, selection_cookie, nullptr));
  connection.compositor_selection = reply ? reply->atom : XCB_NONE;
}

// Each extension is only asked for its version when the server lists it, and a missing reply
// leaves its flag false.
void negotiate_extensions(X11Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  if (xcb_get_extension_data(xcb, &xcb_randr_id)->present) {
    XReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(xcb, xcb_randr_query_version(xcb, 1, 5), nullptr));
    // A server that answers 1.6 or 2.0 counts; one that answers 1.4 does not.
    connection.randr_monitors =
        version && (version->major_version > 1 ||
                    (version->major_version == 1 && version->minor_version >= 5));
  }
  if (xcb_get_extension_data(xcb, &xcb_shm_id)->present) {
    XReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(xcb, xcb_shm_query_version(xcb), nullptr));
    connection.shm = version != nullptr;
  }
  if (xcb_get_extension_data(xcb, &xcb_composite_id)->present) {
    XReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(xcb, xcb_composite_query_version(xcb, 0, 4), nullptr));
    // A reply of 0.4 or 1.0 counts as supporting NameWindowPixmap, while 0.1 does not.
    connection.composite = version && (version->major_version > 0 || version->minor_version >= 2);
  }
}

}  // namespace

// Only the core error codes 1 to 17 get a name. Code 3 gives "X error 3 (BadWindow)", while 0 and
// any extension code, such as 150, give just the number.
std::string x_error_text(const xcb_generic_error_t* error) {
  static constexpr const char* names[] = {
      "",          "BadRequest", "BadValue",         "BadWindow",   "BadPixmap",
      "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",    "BadDrawable",
      "BadAccess", "BadAlloc",   "BadColormap",      "BadGContext", "BadIDChoice",
      "BadName",   "BadLength",  "BadImplementation"};
  const unsigned code = error->error_code;
  std::string text = "X error " + std::to_string(code);
  if (code < std::size(names) && code > 0) {
    text += std::string(" (") + names[code] + ")";
  }
  return text;
}

X11Connection::~X11Connection() {
  if (display != nullptr) {
    XCloseDisplay(display);
  }
}

std::expected<std::unique_ptr<X11Connection>, std::string> open_x11_connection(
    const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) {
    // The error names the display that was tried: the given name, or $DISPLAY when no name was
    // given.
    const char* shown = display_name.empty() ? std::getenv("DISPLAY") : display_name.c_str();
    return std::unexpected(std::string("cannot open X display ") +
                           (shown != nullptr ? shown : "(DISPLAY is not set)"));
  }
  auto connection = std::make_unique<X11Connection>();
  connection->display = display;
  connection->xcb = XGetXCBConnection(display);
  // From here on, events are read through xcb and never through Xlib's queue.
  XSetEventQueueOwner(display, XCBOwnsEventQueue);
  connection->screen_number = DefaultScreen(display);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
  // The roots iterator starts at screen 0, so it is stepped screen_number times to reach the
  // default screen.
  for (int i = 0; i < connection->screen_number; ++i) {
    xcb_screen_next(&screens);
  }
  connection->screen = screens.data;
  intern_atoms(*connection);
  negotiate_extensions(*connection);
  return connection;
}

std::expected<void, std::string> check_x11_connection(const X11Connection& connection) {
  // Once xcb has marked a connection as failed it stays failed, and every later reply comes back
  // null.
  if (xcb_connection_has_error(connection.xcb)) {
    return std::unexpected("the X server connection is broken");
  }
  return {};
}

std::expected<ScreenSize, std::string> current_screen_size(const X11Connection& connection) {
  xcb_generic_error_t* error = nullptr;
  auto geometry = take_reply(
      xcb_get_geometry_reply(connection.xcb,
                             xcb_get_geometry(connection.xcb, connection.screen->root), &error),
      error, "root window size");
  if (!geometry) {
    return std::unexpected(geometry.error());
  }
  return ScreenSize{(*geometry)->width, (*geometry)->height};
}

}  // namespace vantrel
