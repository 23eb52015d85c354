/*
 * Detects a Wayland session from two environment values and reports a notice both on standard
 * error and to every window as the program-notice event.
 */
#include "desktop/session.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json_text.h"

namespace vantrel {

std::optional<std::string> wayland_session_notice(const char* session_type,
                                                  const char* wayland_display) {
  // A session type of exactly "wayland" or a non-empty WAYLAND_DISPLAY counts; an empty display
  // text does not.
  const bool wayland = (session_type && std::string_view(session_type) == "wayland") ||
                       (wayland_display && *wayland_display);
  if (!wayland) {
    return std::nullopt;
  }
  return "Vantrel Desktop needs an X11 session: under Wayland it can capture only X11 "
         "windows, and its shortcuts work only while one of them has the focus.";
}

void announce_notice(ShellHandle& shell, std::string_view notice) {
  // "%.*s" prints exactly the view's length, so the view needs no terminating null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(notice.size()), notice.data());
  (void)shell.emit(program_notice_event, compact_json(nlohmann::json(std::string(notice))),
                   every_window);
}

}  // namespace vantrel
