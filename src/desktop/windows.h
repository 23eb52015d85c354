#pragma once

#include "platform/shell_handle.h"

// The windows the program opens itself; the pages open the others.
namespace vantrel {

// The floating toolbar: small, frameless and see-through, above other windows and
// kept out of the taskbar. `visible` follows the settings' `show_toolbar_on_start`.
WindowSpec toolbar_window(bool visible);

// The preferences window, opened from the tray menu.
WindowSpec preferences_window();

}  // namespace vantrel
