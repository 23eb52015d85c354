#pragma once

#include <string_view>
#include <vector>

#include "desktop/preferences_window.h"
#include "platform/shell_handle.h"
#include "shell_core/window_registry.h"

// The windows the program opens itself; the pages open the others.
namespace vantrel {

inline constexpr std::string_view toolbar_label = "toolbar";
inline constexpr std::string_view preferences_label = preferences::label;

// Shows the window of `label`, then gives it the focus, each step's failure dropped;
// false when there is no such window.
bool bring_forward(ShellHandle& shell, std::string_view label);

// The floating toolbar: small, frameless and see-through, above other windows and
// kept out of the taskbar. `visible` follows the settings' `show_toolbar_on_start`.
WindowSpec toolbar_window(bool visible);

// The preferences window, opened from the tray menu and placed by the window system
// (the pages open it centred).
WindowSpec preferences_window();

// How the shell treats the windows on each page beyond their specs.
std::vector<PageTraits> window_traits();

}  // namespace vantrel
