#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/screen_source.h"

namespace vantrel {

// The screen of an X server through one connection kept open for the program's
// life: RandR for monitors, MIT-SHM (else plain GetImage) for pixels, the window
// manager's lists for windows. Grabs reuse their shared segment and pixel storage
// from one capture to the next. `display_name` empty means $DISPLAY.
std::expected<std::unique_ptr<ScreenSource>, std::string> open_x11_screen_source(
    const std::string& display_name = "");

}  // namespace vantrel
