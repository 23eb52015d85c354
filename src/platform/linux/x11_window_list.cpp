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

std::expected<std::vector<xcb_window_t>, std::string> stacking_top_first(
    const X11Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  const xcb_window_t root = connection.screen->root;
  Property check(xcb_get_property_reply(
      xcb,
      xcb_get_property(xcb, 0, root, connection.atoms[net_supporting_wm_check], XCB_ATOM_WINDOW, 0,
                       1),
      nullptr));
  if (!cardinals(check.get()).empty()) {
    Property list(xcb_get_property_reply(
        xcb,
        xcb_get_property(xcb, 0, root, connection.atoms[net_client_list_stacking], XCB_ATOM_WINDOW,
                         0, 1 << 20),
        nullptr));
    if (list && list->type == XCB_ATOM_WINDOW) {
      auto windows = cardinals(list.get());
      return std::vector<xcb_window_t>(windows.rbegin(), windows.rend());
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
  return std::vector<xcb_window_t>(std::reverse_iterator(children + count),
                                   std::reverse_iterator(children));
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
  auto stacking = stacking_top_first(connection);
  if (!stacking) {
    return std::unexpected(stacking.error());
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
  for (xcb_window_t window : *stacking) {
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
  return windows;
}

}  // namespace vantrel
