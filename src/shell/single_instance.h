#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// Makes `app` one copy per session: a later launch hands its arguments to the
// running copy over the session bus and ends with status 0 before it creates
// anything; the running copy passes them to `second_launch`. The first launch's own
// command line activates the application as usual. With no session bus every launch
// runs on its own. Call before the application runs.
void forward_second_launches(GtkApplication* app,
                             std::function<void(const std::vector<std::string>&)> second_launch);

}  // namespace vantrel
