#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_handle.h"
#include "platform/tray.h"

namespace vantrel {

// The menu, top to bottom.
std::vector<TrayMenuEntry> tray_menu();

inline constexpr std::string_view tray_tooltip = "Vantrel \u2014 Screenshot & Annotate";

// Runs the action of the chosen menu item: a capture item emits "capture-trigger" with
// its id; unknown ids are ignored. Errors of window operations and emits are dropped:
// the user can simply choose again.
void handle_tray_menu_event(ShellHandle& shell, std::string_view id);

// A left button's release on the icon brings the toolbar forward and opens its
// home panel; every other icon event is ignored.
void handle_tray_icon_event(ShellHandle& shell, const TrayIconEvent& event);

// The program's tray: its menu and tooltip, the choices and icon events going to
// the handlers above.
TrayContent tray_content(ShellHandle& shell);

}  // namespace vantrel
