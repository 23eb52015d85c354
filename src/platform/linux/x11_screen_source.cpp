#include "platform/linux/x11_screen_source.h"

#include <xcb/randr.h>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_grabs.h"
#include "platform/linux/x11_window_list.h"

namespace vantrel {
namespace {

std::expected<std::vector<Monitor>, std::string> list_x11_monitors(
    const X11Connection& connection) {
  if (auto healthy = check_x11_connection(connection); !healthy) {
    return std::unexpected(healthy.error());
  }
  if (!connection.randr_monitors) {
    // Without RandR 1.5 the screen is the one monitor we can know of.
    auto size = current_screen_size(connection);
    if (!size) {
      return std::unexpected(size.error());
    }
    return std::vector<Monitor>{{"screen", 0, 0, size->width, size->height, false}};
  }
  xcb_connection_t* xcb = connection.xcb;
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(xcb_randr_get_monitors_reply(
                              xcb, xcb_randr_get_monitors(xcb, connection.screen->root, 1), &error),
                          error, "RandR monitors");
  if (!reply) {
    return std::unexpected(reply.error());
  }

  std::vector<Monitor> monitors;
  std::vector<xcb_get_atom_name_cookie_t> names;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& info = *it.data;
    monitors.push_back({"", info.x, info.y, info.width, info.height, info.primary != 0});
    names.push_back(xcb_get_atom_name(xcb, info.name));
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    XReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(xcb, names[i], nullptr));
    if (name) {
      monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                              xcb_get_atom_name_name_length(name.get()));
    }
  }
  return monitors;
}

class X11ScreenSource final : public ScreenSource {
 public:
  explicit X11ScreenSource(std::unique_ptr<X11Connection> connection)
      : connection_(std::move(connection)) {}

  std::expected<std::vector<Monitor>, std::string> list_monitors() override {
    return list_x11_monitors(*connection_);
  }
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) override {
    return grab_x11_monitor(*connection_, grabs_, monitor);
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override {
    return list_x11_windows(*connection_);
  }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) override {
    return grab_x11_window(*connection_, grabs_, window);
  }

 private:
  // Declared first so that it closes last: the segment detaches through it.
  std::unique_ptr<X11Connection> connection_;
  X11Grabs grabs_;
};

}  // namespace

std::expected<std::unique_ptr<ScreenSource>, std::string> open_x11_screen_source(
    const std::string& display_name) {
  auto connection = open_x11_connection(display_name);
  if (!connection) {
    return std::unexpected(connection.error());
  }
  return std::make_unique<X11ScreenSource>(std::move(*connection));
}

}  // namespace vantrel
