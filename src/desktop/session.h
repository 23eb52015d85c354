#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/events.h"
#include "platform/shell_handle.h"

// Whether the desktop session is one the program can work in.
namespace vantrel {

// Under a Wayland session the program runs through XWayland, where the screen holds
// only X11 windows and global shortcuts reach it only while an X11 window has the
// focus: the text that says so, or nothing on an X11 session. The arguments are the
// environment's XDG_SESSION_TYPE and WAYLAND_DISPLAY, null when unset.
std::optional<std::string> wayland_session_notice(const char* session_type,
                                                  const char* wayland_display);

// Says `notice` on standard error and to the toolbar page.
void announce_notice(ShellHandle& shell, std::string_view notice);

}  // namespace vantrel
