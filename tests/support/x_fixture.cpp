/*
 * Drives an X server for tests through one xcb connection and its first screen, both held from
 * construction to destruction. It paints pictures into windows that no manager frames, and opens
 * titled windows. open_window waits until the window manager lists, maps and frames each one. It
 * also minimises, focuses, clicks and destroys windows, checking the manager's answer through root
 * properties such as _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW. Each wait polls through wait_for,
 * giving up after about two seconds. sync makes a round trip, so requests already sent have taken
 * effect before a method returns.
 */
#include "x_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vantrel::testing {
namespace {

// Owns one reply that xcb allocated and frees it with std::free when leaving scope. A null reply
// is allowed and tests false. `reply` is read directly where an xcb accessor wants the raw
// pointer.
template <typename T>
struct Freed {
  T* reply;
  ~Freed() { std::free(reply); }
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// Checks at once, then up to 199 more times 10 ms apart: about two seconds in all. A condition
// that is already true returns with no sleep.
template <typename Condition>
bool wait_for(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// Throws when there is no display to reach; screen_ is the first screen the server lists.
XPainter::XPainter() {
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) {
    throw std::runtime_error("cannot connect to $DISPLAY");
  }
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
}

XPainter::~XPainter() {
  xcb_disconnect(connection_);
}

// Creates the atom if the server lacks it (only_if_exists is 0), and gives XCB_NONE when no reply
// comes.
xcb_atom_t XPainter::atom(const std::string& name) {
  Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, name.size(), name.c_str()), nullptr)};
  return reply ? reply->atom : XCB_NONE;
}

// The reply to GetInputFocus comes only after the server has handled every earlier request on this
// connection.
void XPainter::sync() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Reads image.pixels as four bytes a pixel, row after row; the fourth byte of each pixel is never
// used.
void XPainter::put_picture(xcb_window_t window, const RgbaImage& image) {
  // Pixels go as the root visual of these servers wants them, least significant
  // byte first: 24-bit BGRX, or 16-bit RGB 5-6-5.
  const bool deep = screen_->root_depth == 24;
  const std::size_t bytes_per_pixel = deep ? 4 : 2;
  xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, window, 0, nullptr);
  // Whole rows per put request. A 1,000-pixel width gives 65 rows, while any width over 65,536
  // still gives 1.
  const std::uint32_t rows_per_request = std::max<std::uint32_t>(1, 65536 / image.width);
  std::vector<std::uint8_t> strip;
  for (std::uint32_t top = 0; top < image.height; top += rows_per_request) {
    const std::uint32_t rows = std::min(rows_per_request, image.height - top);
    const std::size_t pixels = std::size_t{image.width} * rows;
    // Not zero-filled: the loop writes every byte of the strip.
    strip.resize(pixels * bytes_per_pixel);
    const std::uint8_t* rgba = image.pixels.data() + std::size_t{top} * image.width * 4;
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
      if (deep) {
        strip[i * 4] = rgba[2];
        strip[i * 4 + 1] = rgba[1];
        strip[i * 4 + 2] = rgba[0];
        strip[i * 4 + 3] = 0x5a;  // padding, which a capture must not take for alpha
      } else {
        // Keeps the top 5, 6 and 5 bits of red, green and blue. For example, (255, 128, 0) gives
        // 0xF800 | 0x400 = 0xFC00, sent as 0x00 then 0xFC.
        const std::uint16_t value = static_cast<std::uint16_t>(
            ((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3));
        strip[i * 2] = static_cast<std::uint8_t>(value & 0xff);
        strip[i * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
      }
    }
    // Each strip is placed at row `top` in the window, with the screen's own depth.
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, image.width, rows, 0,
                  static_cast<std::int16_t>(top), 0, screen_->root_depth, strip.size(),
                  strip.data());
  }
  xcb_free_gc(connection_, gc);
  // The picture is on the server before returning.
  sync();
}

xcb_window_t XPainter::show_picture(const RgbaImage& image, std::int16_t x, std::int16_t y) {
  xcb_window_t window = xcb_generate_id(connection_);
  // Values go in the order of their mask bits: override-redirect first, then the event mask. So
  // the window manager leaves this window alone, and the wait below can see Expose.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, image.width,
                    image.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(connection_, window);
  xcb_flush(connection_);
  // Pixels drawn before the first exposure would be lost: there is no backing store.
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
    // The top bit only marks an event that a client sent; masking it off matches Expose either
    // way. Other events are thrown away.
    const bool exposed = (event->response_type & 0x7f) == XCB_EXPOSE;
    std::free(event);
    if (exposed) {
      break;
    }
  }
  // Also reached if the connection breaks and no event arrives.
  put_picture(window, image);
  return window;
}

// Returns the first of the two properties that holds 32-bit items, reading at most 4,096 windows.
// The value length is in bytes, hence the division by 4. The result is empty when neither property
// is set.
std::vector<xcb_window_t> XPainter::client_list() {
  // xfwm4 keeps only the list in mapping order.
  for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, screen_->root, atom(name), XCB_ATOM_WINDOW, 0, 4096),
        nullptr)};
    if (reply && reply->format == 32) {
      auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(reply.reply));
      return {windows, windows + xcb_get_property_value_length(reply.reply) / 4};
    }
  }
  return {};
}

// Looks for the named atom among the first 64 items of the window's _NET_WM_STATE; a missing
// property means false.
bool XPainter::has_state(xcb_window_t window, const std::string& state) {
  const xcb_atom_t wanted = atom(state);
  Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
      nullptr)};
  if (!reply || reply->format != 32) {
    return false;
  }
  auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply.reply));
  const int count = xcb_get_property_value_length(reply.reply) / 4;
  return std::find(atoms, atoms + count, wanted) != atoms + count;
}

// Maps the window and makes one round trip, with no waiting on any window manager. A pid of 0
// leaves _NET_WM_PID unset.
xcb_window_t XPainter::open_unmanaged(const Titles& titles, std::uint32_t colour,
                                      const Placement& placement) {
  const xcb_window_t window = create_titled(titles, colour, 0, placement);
  xcb_map_window(connection_, window);
  sync();
  return window;
}

// Returns only after three waits, in order: listed, then viewable, then framed. Only the first
// throws when it times out; the other two may run out, and the method goes on anyway.
xcb_window_t XPainter::open_window(const Titles& titles, std::uint32_t colour, std::uint32_t pid,
                                   const Placement& placement) {
  const xcb_window_t window = create_titled(titles, colour, pid, placement);
  xcb_map_window(connection_, window);
  xcb_flush(connection_);
  const bool listed = wait_for([&] {
    auto list = client_list();
    return std::find(list.begin(), list.end(), window) != list.end();
  });
  if (!listed) {
    throw std::runtime_error("the window manager never listed the window");
  }
  // The manager maps the frame after listing the client; let it settle.
  wait_for([&] {
    Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  });
  // A busy manager may still be sizing the frame round the window.
  wait_for([&] { return framed(window); });
  // 100 ms more, then a round trip, before the test goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sync();
  return window;
}

// True once the manager's client list is empty or gone, within about two seconds.
bool XPainter::wait_until_no_clients() {
  return wait_for([&] { return client_list().empty(); });
}

// True only once the window has been reparented and its geometry, which is relative to that
// parent, lies inside the parent. For example, a 200 × 100 window at 4,20 in a 208 × 124 frame
// gives 204 ≤ 208 and 120 ≤ 124, so the result is true.
bool XPainter::framed(xcb_window_t window) {
  Freed<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
  if (!tree || tree->parent == screen_->root) {
    return false;
  }
  Freed<xcb_get_geometry_reply_t> inner{
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
  Freed<xcb_get_geometry_reply_t> frame{
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, tree->parent), nullptr)};
  return inner && frame && inner->x >= 0 && inner->y >= 0 &&
         inner->x + inner->width <= frame->width && inner->y + inner->height <= frame->height;
}

// Makes a top-level window filled with `colour` at the placement's position and size. It sets each
// title only when the text is not empty, and _NET_WM_PID only when pid is not 0. The window is
// left unmapped.
xcb_window_t XPainter::create_titled(const Titles& titles, std::uint32_t colour, std::uint32_t pid,
                                     const Placement& placement) {
  xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t values[] = {colour};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, placement.x,
                    placement.y, placement.width, placement.height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
  // USPosition: the manager keeps the windows where the test put them, apart.
  std::uint32_t hints[18] = {1, static_cast<std::uint32_t>(placement.x),
                             static_cast<std::uint32_t>(placement.y), placement.width,
                             placement.height};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (!titles.net_wm_name.empty()) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, titles.net_wm_name.size(),
                        titles.net_wm_name.data());
  }
  if (!titles.wm_name.empty()) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        atom(titles.wm_name_type), 8, titles.wm_name.size(), titles.wm_name.data());
  }
  if (pid != 0) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  return window;
}

// Asks the manager for iconic state with a WM_CHANGE_STATE message sent to the root, where the
// manager listens for substructure redirects. Throws if _NET_WM_STATE_HIDDEN never appears, or if
// the outermost frame stays viewable.
void XPainter::minimise(xcb_window_t window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_CHANGE_STATE");
  message.data.data32[0] = 3;  // IconicState
  xcb_send_event(connection_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection_);
  if (!wait_for([&] { return has_state(window, "_NET_WM_STATE_HIDDEN"); })) {
    throw std::runtime_error("the window manager never minimised the window");
  }
  // openbox draws the frame shrinking over the windows below, and unmaps it only
  // after: until then a picture of the screen holds that frame.
  xcb_window_t frame = window;
  // Climbs parents until the one whose parent is the root. An unparented window stays its own
  // frame.
  for (;;) {
    Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr)};
    if (!tree || tree->parent == screen_->root || tree->parent == XCB_NONE) {
      break;
    }
    frame = tree->parent;
  }
  if (!wait_for([&] {
        Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, frame), nullptr)};
        return attributes && attributes->map_state != XCB_MAP_STATE_VIEWABLE;
      })) {
    throw std::runtime_error("the window manager never took the minimised window's frame away");
  }
}

// Focus reverts to the pointer root. The root itself is never waited on, as it never becomes
// _NET_ACTIVE_WINDOW.
void XPainter::focus(xcb_window_t window) {
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  sync();
  if (window != screen_->root && !wait_for([&] { return active_window() == window; })) {
    throw std::runtime_error("the window manager never took the focused window for active");
  }
}

// The first window in _NET_ACTIVE_WINDOW, or XCB_NONE when the property is missing, not 32-bit, or
// shorter than one window.
xcb_window_t XPainter::active_window() {
  Freed<xcb_get_property_reply_t> reply{
      xcb_get_property_reply(connection_,
                             xcb_get_property(connection_, 0, screen_->root,
                                              atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
                             nullptr)};
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4) {
    return XCB_NONE;
  }
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.reply));
}

namespace {

// A rectangle in root coordinates, including its left and top edges but not its right and bottom
// ones: holds(x + width, y) is false.
struct ScreenBox {
  int x, y, width, height;
  bool holds(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// Translating the window's 0,0 to the root gives its top-left on screen. Throws if either request
// fails, as it does once the window is destroyed.
ScreenBox screen_box(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
  Freed<xcb_get_geometry_reply_t> geometry{
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)};
  Freed<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr)};
  if (!geometry || !origin) {
    throw std::runtime_error("the window to click is gone");
  }
  return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

}  // namespace

// Only the windows listed in `others` count as covering; they must all still exist, or screen_box
// throws.
void XPainter::click(xcb_window_t window, const std::vector<xcb_window_t>& others) {
  const ScreenBox box = screen_box(connection_, screen_->root, window);
  std::vector<ScreenBox> covers;
  for (xcb_window_t other : others) {
    covers.push_back(screen_box(connection_, screen_->root, other));
  }
  // Ten pixels in from a corner of the window, the first corner nothing covers.
  const int inset = 10;
  // Corners are tried top-left, top-right, bottom-left, then bottom-right. For a 300 × 200 box at
  // 100,50 these are (110,60), (390,60), (110,240) and (390,240).
  const int corners[4][2] = {{box.x + inset, box.y + inset},
                             {box.x + box.width - inset, box.y + inset},
                             {box.x + inset, box.y + box.height - inset},
                             {box.x + box.width - inset, box.y + box.height - inset}};
  const auto* corner = std::find_if(std::begin(corners), std::end(corners), [&](const int* c) {
    return std::none_of(covers.begin(), covers.end(),
                        [c](const ScreenBox& cover) { return cover.holds(c[0], c[1]); });
  });
  if (corner == std::end(corners)) {
    throw std::runtime_error("every corner of the window to click is covered");
  }
  // The pointer events go through XTEST on a separate Xlib connection. XSync sends them and waits
  // before that connection closes.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    throw std::runtime_error("cannot connect to $DISPLAY to click");
  }
  XTestFakeMotionEvent(display, -1, (*corner)[0], (*corner)[1], CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  // A click counts only once the manager reports the window as active.
  if (!wait_for([&] { return active_window() == window; })) {
    throw std::runtime_error("the window manager never took the clicked window for active");
  }
  // A manager that raises on a click may do so just after the focus.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sync();
}

// After the round trip the window is gone on the server.
void XPainter::destroy(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  sync();
}

}  // namespace vantrel::testing
