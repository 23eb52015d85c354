#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/shell_handle.h"

namespace vantrel {

// Makes `app` one copy per session: a later launch hands its arguments to the
// running copy over the session bus and ends with status 0 before it creates
// anything; the running copy passes them, with the link `schemes` of the
// configuration, to `focus_toolbar_on_second_launch` on the shell that `shell` gives
// (none yet: the hand-over is dropped). The first launch's own command line
// activates the application as usual. With no session bus every launch runs on its
// own. Call before the application runs.
void forward_second_launches(GtkApplication* app, std::function<ShellHandle*()> shell,
                             std::vector<std::string> schemes);

}  // namespace vantrel
