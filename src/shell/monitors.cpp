/*
 * Finds the primary monitor's name, position, size and scale, preferring the X server's RandR
 * monitor list over GDK's monitors. randr_primary asks RandR for the active monitors of the root
 * window and takes the one marked primary, else the first listed. primary_monitor falls back to
 * GDK's primary or first monitor, turning its logical geometry into physical pixels. to_json_text
 * writes the result as compact JSON in a fixed key order.
 */
#include "shell/monitors.h"

#include <X11/Xlib-xcb.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/randr.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "json/json_text.h"

namespace vantrel {
namespace {

// RandR reports no scale, so every RandR monitor gets the scale of GDK's primary or first monitor,
// or 1 when GDK has none.
int gdk_scale(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

std::optional<MonitorInfo> randr_primary(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) {
    return std::nullopt;
  }
  xcb_connection_t* connection = XGetXCBConnection(gdk_x11_display_get_xdisplay(display));
  const xcb_window_t root = gdk_x11_window_get_xid(gdk_get_default_root_window());
  xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(
      connection, xcb_randr_get_monitors(connection, root, 1), nullptr);
  if (!reply) {
    return std::nullopt;
  }
  std::optional<MonitorInfo> found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* info = it.data;
    // Once a monitor is found only a primary one replaces it. Example: list A, B(primary) takes A,
    // then B, then stops.
    if (found && !info->primary) {
      continue;
    }
    MonitorInfo monitor{"",          info->x,      info->y,
                        info->width, info->height, static_cast<double>(gdk_scale(display))};
    if (auto* name = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, info->name),
                                             nullptr)) {
      monitor.name.assign(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
      // xcb replies are heap blocks released with free.
      std::free(name);
    }
    found = monitor;
    if (info->primary) {
      break;
    }
  }
  std::free(reply);
  return found;
}

}  // namespace

std::optional<MonitorInfo> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    return std::nullopt;
  }
  if (auto monitor = randr_primary(display)) {
    return monitor;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) {
    return std::nullopt;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK geometry is logical; multiplying by the scale gives physical pixels. Example: 1280x720 at
  // (100,0) with scale 2 becomes 2560x1440 at (200,0).
  return MonitorInfo{model ? model : "", area.x * scale,      area.y * scale,
                     area.width * scale, area.height * scale, static_cast<double>(scale)};
}

std::string to_json_text(const MonitorInfo& monitor) {
  // ordered_json keeps insertion order, so keys come out as name, position, size, scaleFactor.
  nlohmann::ordered_json json = {{"name", monitor.name},
                                 {"position", {{"x", monitor.x}, {"y", monitor.y}}},
                                 {"size", {{"width", monitor.width}, {"height", monitor.height}}},
                                 {"scaleFactor", monitor.scale_factor}};
  return compact_json(json);
}

}  // namespace vantrel
