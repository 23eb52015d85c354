#include "platform/linux/gdk_monitors.h"

#include <gtk/gtk.h>

#include "capture/screen.h"

namespace vantrel {
namespace {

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
  return MonitorInfo{model ? model : "", area.x * scale,      area.y * scale,
                     area.width * scale, area.height * scale, static_cast<double>(scale)};
}

}  // namespace vantrel
