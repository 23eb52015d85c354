#pragma once

#include <optional>
#include <string>

#include "platform/screen_source.h"

namespace vantrel {

// Physical pixels, as the X server reports them.
struct MonitorInfo {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale_factor = 1;
};

// The monitor that region and full-screen captures read, chosen from `screen`'s list
// by the captures' own rule (GTK sees a screen split with `xrandr --setmonitor` as
// one monitor); GTK's primary, else first, monitor only while `screen` lists none.
// Nothing when there is none at all.
std::optional<MonitorInfo> primary_monitor(ScreenSource* screen);

// `monitor` less what the desktop's panels keep of it (the work area GDK reads from
// _NET_WORKAREA); the whole monitor where the desktop names none on it.
MonitorInfo free_area_of(const MonitorInfo& monitor);

}  // namespace vantrel
