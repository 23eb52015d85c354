/*
 * Finds the monitor that captures read and the part of it the desktop's panels leave free, both in
 * physical pixels. `primary_monitor` prefers the monitor chosen from `screen`'s list and only
 * falls back to GDK's primary (else first) monitor, scaling its logical geometry up.
 * `free_area_of` maps a monitor back to GDK by its centre in logical pixels, then intersects it
 * with that GDK monitor's work area scaled up to physical pixels.
 */
#include "platform/linux/gdk_monitors.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "capture/screen.h"

namespace vantrel {
namespace {

// Null only when the display has no monitors at all.
GdkMonitor* gdk_primary(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

}  // namespace

std::optional<MonitorInfo> primary_monitor(ScreenSource* screen) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    return std::nullopt;
  }
  GdkMonitor* gdk_monitor = gdk_primary(display);
  // GDK's scale of its own primary monitor is attached even to a monitor taken from `screen`'s
  // list; it is 1 when GDK has no monitor.
  const int scale = gdk_monitor ? gdk_monitor_get_scale_factor(gdk_monitor) : 1;
  if (screen) {
    if (auto monitors = screen->list_monitors()) {
      if (std::optional<Monitor> chosen = choose_capture_monitor(*monitors)) {
        return MonitorInfo{chosen->name,
                           chosen->x,
                           chosen->y,
                           static_cast<int>(chosen->width),
                           static_cast<int>(chosen->height),
                           static_cast<double>(scale)};
      }
    }
  }
  if (!gdk_monitor) {
    return std::nullopt;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_monitor, &area);
  const char* model = gdk_monitor_get_model(gdk_monitor);
  // GDK geometry is logical, so a 1920x1080 area at scale 2 becomes 3840x2160 physical pixels.
  return MonitorInfo{model ? model : "", area.x * scale,      area.y * scale,
                     area.width * scale, area.height * scale, static_cast<double>(scale)};
}

MonitorInfo free_area_of(const MonitorInfo& monitor) {
  GdkDisplay* display = gdk_display_get_default();
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1;
  // The centre is turned into logical pixels to find GDK's monitor: x 0, width 3840 at scale 2
  // gives the point 960.
  GdkMonitor* gdk_monitor =
      display ? gdk_display_get_monitor_at_point(
                    display, static_cast<int>((monitor.x + monitor.width / 2) / scale),
                    static_cast<int>((monitor.y + monitor.height / 2) / scale))
              : nullptr;
  if (!gdk_monitor) {
    return monitor;
  }
  // GDK's areas are logical pixels; GTK may see one monitor where the X server has two.
  GdkRectangle work{};
  gdk_monitor_get_workarea(gdk_monitor, &work);
  // The work area, scaled to physical pixels, is clipped to the monitor so the result never
  // reaches beyond it.
  const int left = std::max(monitor.x, static_cast<int>(work.x * scale));
  const int top = std::max(monitor.y, static_cast<int>(work.y * scale));
  const int right =
      std::min(monitor.x + monitor.width, static_cast<int>((work.x + work.width) * scale));
  const int bottom =
      std::min(monitor.y + monitor.height, static_cast<int>((work.y + work.height) * scale));
  // An empty overlap, where the work area lies on another GDK monitor, gives the whole monitor
  // back.
  if (right <= left || bottom <= top) {
    return monitor;
  }
  MonitorInfo free = monitor;
  free.x = left;
  free.y = top;
  free.width = right - left;
  free.height = bottom - top;
  return free;
}

}  // namespace vantrel
