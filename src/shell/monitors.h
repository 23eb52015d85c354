#pragma once

#include <optional>
#include <string>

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

// The primary monitor from RandR's monitor list (GTK sees a screen split with
// `xrandr --setmonitor` as one monitor), else GTK's own; nothing when there is none.
std::optional<MonitorInfo> primary_monitor();

std::string to_json_text(const MonitorInfo& monitor);

}  // namespace vantrel
