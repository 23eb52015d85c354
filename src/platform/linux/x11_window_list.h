#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/linux/x11_connection.h"
#include "platform/screen_source.h"

namespace vantrel {

// The top-level windows the window manager lists, in the order the user sees them:
// the active window first unless a window above it covers part of it, then the rest
// as their frames stack on the server, top first (without a manager, the root's
// children, top first). Leaves out this process's windows, desktop and dock windows,
// and windows neither shown nor minimised. Titles come from _NET_WM_NAME, else
// WM_NAME in whatever text encoding it declares, as UTF-8.
std::expected<std::vector<WindowInfo>, std::string> list_x11_windows(X11Connection& connection);

}  // namespace vantrel
