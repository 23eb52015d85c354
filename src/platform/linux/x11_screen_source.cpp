#include "platform/linux/x11_screen_source.h"

#include <glib.h>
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

// A grab keeps its shared segment and the storage of the monitor's picture (twice the
// monitor's pixels) so that the next grab touches no fresh pages; a resident program
// gives them back once a capture is no longer likely to follow the last one soon.
constexpr guint grab_buffers_kept_seconds = 20;

class X11ScreenSource final : public ScreenSource {
 public:
  explicit X11ScreenSource(std::unique_ptr<X11Connection> connection)
      : connection_(std::move(connection)) {}
  ~X11ScreenSource() override {
    if (release_timer_) {
      g_source_remove(release_timer_);
    }
  }
  X11ScreenSource(const X11ScreenSource&) = delete;
  X11ScreenSource& operator=(const X11ScreenSource&) = delete;

  std::expected<std::vector<Monitor>, std::string> list_monitors() override {
    return list_x11_monitors(*connection_);
  }
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) override {
    keep_grab_buffers_a_while();
    return grab_x11_monitor(*connection_, grabs_, monitor);
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override {
    return list_x11_windows(*connection_);
  }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) override {
    keep_grab_buffers_a_while();
    return grab_x11_window(*connection_, grabs_, window);
  }

 private:
  void keep_grab_buffers_a_while() {
    if (release_timer_) {
      g_source_remove(release_timer_);
    }
    release_timer_ = g_timeout_add_seconds(grab_buffers_kept_seconds, release_grab_buffers, this);
  }

  // Pictures still alive keep the old store until they go.
  static gboolean release_grab_buffers(gpointer data) {
    auto& source = *static_cast<X11ScreenSource*>(data);
    source.grabs_ = X11Grabs{};
    source.release_timer_ = 0;
    return G_SOURCE_REMOVE;
  }

  // Declared first so that it closes last: the segment detaches through it.
  std::unique_ptr<X11Connection> connection_;
  X11Grabs grabs_;
  guint release_timer_ = 0;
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
