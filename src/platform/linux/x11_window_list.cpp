#include "platform/linux/x11_window_list.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "base/utf8.h"

namespace vantrel {
namespace {

using Property = XReply<xcb_get_property_reply_t>;

std::span<const std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->format != 32) {
    return {};
  }
  return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4};
}

std::string_view text_value(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->format != 8) {
    return {};
  }
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

struct Clients {
  std::vector<xcb_window_t> top_first;
  bool managed = false;  // listed by a window manager, in its order
};

Property root_windows(const X11Connection& connection, XAtom name) {
  xcb_connection_t* xcb = connection.xcb;
  return Property(
      xcb_get_property_reply(xcb,
                             xcb_get_property(xcb, 0, connection.screen->root,
                                              connection.atoms[name], XCB_ATOM_WINDOW, 0, 1 << 20),
                             nullptr));
}

std::expected<Clients, std::string> clients_top_first(const X11Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  const xcb_window_t root = connection.screen->root;
  Property check(xcb_get_property_reply(
      xcb,
      xcb_get_property(xcb, 0, root, connection.atoms[net_supporting_wm_check], XCB_ATOM_WINDOW, 0,
                       1),
      nullptr));
  if (!cardinals(check.get()).empty()) {
    // xfwm4 keeps no stacking list, only the list in mapping order.
    Property list = root_windows(connection, net_client_list_stacking);
    if (!list || list->type != XCB_ATOM_WINDOW) {
      list = root_windows(connection, net_client_list);
    }
    if (list && list->type == XCB_ATOM_WINDOW) {
      auto windows = cardinals(list.get());
      return Clients{{windows.rbegin(), windows.rend()}, true};
    }
  }
  // No window manager: the root's children are the top-level windows, bottom first.
  xcb_generic_error_t* error = nullptr;
  auto tree =
      take_reply(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), &error), error, "QueryTree");
  if (!tree) {
    return std::unexpected(tree.error());
  }
  const xcb_window_t* children = xcb_query_tree_children(tree->get());
  const int count = xcb_query_tree_children_length(tree->get());
  return Clients{{std::reverse_iterator(children + count), std::reverse_iterator(children)}, false};
}

// A listed window with what the user sees of it: the frame its manager drew round it
// (the window's ancestor among the root's children) and that frame's place in the X
// server's stacking, higher nearer the top.
struct Seen {
  WindowInfo window;
  xcb_rectangle_t frame{};
  std::size_t height = 0;
};

bool overlap(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Where each window's frame is and how high it stacks. Some managers (fluxbox, i3)
// keep their stacking list in opening order whatever is raised, so the order is the
// server's own stacking of the frames.
std::vector<Seen> seen_windows(const X11Connection& connection, std::vector<WindowInfo> windows) {
  xcb_connection_t* xcb = connection.xcb;
  const xcb_window_t root = connection.screen->root;
  std::vector<xcb_window_t> frames;
  for (const WindowInfo& window : windows) {
    frames.push_back(static_cast<xcb_window_t>(window.id));
  }
  // Up one parent a round, every window at once; managers nest a few levels deep.
  std::vector<bool> found(frames.size(), false);
  for (int level = 0; level < 8 && std::ranges::find(found, false) != found.end(); ++level) {
    std::vector<xcb_query_tree_cookie_t> asked;
    for (xcb_window_t frame : frames) {
      asked.push_back(xcb_query_tree(xcb, frame));
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
      XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, asked[i], nullptr));
      if (found[i]) {
        continue;
      }
      if (!tree || tree->parent == root || tree->parent == XCB_NONE) {
        found[i] = true;
      } else {
        frames[i] = tree->parent;
      }
    }
  }
  std::vector<xcb_get_geometry_cookie_t> geometry;
  for (xcb_window_t frame : frames) {
    geometry.push_back(xcb_get_geometry(xcb, frame));
  }
  XReply<xcb_query_tree_reply_t> stacking(
      xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr));
  const std::span<const xcb_window_t> bottom_first =
      stacking ? std::span<const xcb_window_t>(xcb_query_tree_children(stacking.get()),
                                               xcb_query_tree_children_length(stacking.get()))
               : std::span<const xcb_window_t>();
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    XReply<xcb_get_geometry_reply_t> box(xcb_get_geometry_reply(xcb, geometry[i], nullptr));
    Seen entry{std::move(windows[i])};
    if (box) {
      const auto border = static_cast<std::uint16_t>(2 * box->border_width);
      entry.frame = {box->x, box->y, static_cast<std::uint16_t>(box->width + border),
                     static_cast<std::uint16_t>(box->height + border)};
    }
    entry.height =
        static_cast<std::size_t>(std::ranges::find(bottom_first, frames[i]) - bottom_first.begin());
    seen.push_back(std::move(entry));
  }
  return seen;
}

xcb_window_t active_window(const X11Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  Property active(xcb_get_property_reply(
      xcb,
      xcb_get_property(xcb, 0, connection.screen->root, connection.atoms[net_active_window],
                       XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  auto window = cardinals(active.get());
  return window.empty() ? XCB_NONE : window[0];
}

// Top of the server's stacking first, and before them all the window the manager says
// is active, unless a window above it covers part of it. A tiling manager (i3) never
// overlaps its windows nor raises the one the user works in, so there the active
// window is what the user sees as on top; where windows overlap, the topmost wins.
std::vector<WindowInfo> in_order_seen(const X11Connection& connection,
                                      std::vector<WindowInfo> windows) {
  std::vector<Seen> seen = seen_windows(connection, std::move(windows));
  std::ranges::stable_sort(seen, std::ranges::greater{}, &Seen::height);
  const xcb_window_t active = active_window(connection);
  auto focused = std::ranges::find_if(seen, [active](const Seen& s) {
    return active != XCB_NONE && s.window.id == active && !s.window.minimised;
  });
  if (focused != seen.end() && std::none_of(seen.begin(), focused, [&focused](const Seen& above) {
        return !above.window.minimised && overlap(above.frame, focused->frame);
      })) {
    std::rotate(seen.begin(), focused, focused + 1);
  }
  std::vector<WindowInfo> ordered;
  for (Seen& s : seen) {
    ordered.push_back(std::move(s.window));
  }
  return ordered;
}

std::string title_of(const X11Connection& connection, const xcb_get_property_reply_t* net_wm_name,
                     const xcb_get_property_reply_t* wm_name) {
  const std::string_view modern = text_value(net_wm_name);
  if (!modern.empty()) {
    return to_valid_utf8(modern);
  }
  const std::string_view legacy = text_value(wm_name);
  if (legacy.empty()) {
    return {};
  }
  if (wm_name->type == connection.atoms[utf8_string]) {
    return to_valid_utf8(legacy);
  }
  // STRING is Latin-1 and COMPOUND_TEXT switches between character sets; Xlib
  // knows both.
  std::string copy(legacy);
  XTextProperty property{reinterpret_cast<unsigned char*>(copy.data()), wm_name->type, 8,
                         copy.size()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(connection.display, &property, &list, &count) >= Success &&
      list) {
    for (int i = 0; i < count; ++i) {
      title += list[i];
    }
    XFreeStringList(list);
  }
  return to_valid_utf8(title);
}

}  // namespace

std::expected<std::vector<WindowInfo>, std::string> list_x11_windows(X11Connection& connection) {
  if (auto healthy = check_x11_connection(connection); !healthy) {
    return std::unexpected(healthy.error());
  }
  auto clients = clients_top_first(connection);
  if (!clients) {
    return std::unexpected(clients.error());
  }

  xcb_connection_t* xcb = connection.xcb;
  const xcb_atom_t* atoms = connection.atoms;
  struct Asked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, type, state, net_wm_name, wm_name;
  };
  auto property = [xcb](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    return xcb_get_property(xcb, 0, window, name, type, 0, 4096);
  };
  // Every question goes out before the first answer is awaited: one round trip.
  std::vector<Asked> asked;
  for (xcb_window_t window : clients->top_first) {
    asked.push_back({window, xcb_get_window_attributes(xcb, window),
                     property(window, atoms[net_wm_pid], XCB_ATOM_CARDINAL),
                     property(window, atoms[net_wm_window_type], XCB_ATOM_ATOM),
                     property(window, atoms[net_wm_state], XCB_ATOM_ATOM),
                     property(window, atoms[net_wm_name], atoms[utf8_string]),
                     property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)});
  }
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  std::vector<WindowInfo> windows;
  for (const Asked& a : asked) {
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(xcb, a.attributes, nullptr));
    Property pid(xcb_get_property_reply(xcb, a.pid, nullptr));
    Property type(xcb_get_property_reply(xcb, a.type, nullptr));
    Property state(xcb_get_property_reply(xcb, a.state, nullptr));
    Property name(xcb_get_property_reply(xcb, a.net_wm_name, nullptr));
    Property legacy(xcb_get_property_reply(xcb, a.wm_name, nullptr));
    if (!attributes) {
      continue;  // closed while we looked
    }
    auto pids = cardinals(pid.get());
    if (!pids.empty() && pids[0] == own_pid) {
      continue;
    }
    auto types = cardinals(type.get());
    if (std::ranges::any_of(types, [atoms](std::uint32_t t) {
          return t == atoms[net_wm_window_type_desktop] || t == atoms[net_wm_window_type_dock];
        })) {
      continue;
    }
    auto states = cardinals(state.get());
    const bool hidden = std::ranges::find(states, atoms[net_wm_state_hidden]) != states.end();
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE && !hidden) {
      continue;
    }
    windows.push_back({a.window, title_of(connection, name.get(), legacy.get()), hidden});
  }
  if (clients->managed) {
    return in_order_seen(connection, std::move(windows));
  }
  return windows;
}

}  // namespace vantrel
