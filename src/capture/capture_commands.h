#pragma once

#include <vector>

#include "bridge/dispatcher.h"

namespace vantrel {

// `capture_region`, `capture_fullscreen`, `capture_active_window`,
// `copy_image_to_clipboard` and `save_capture_to_file`.
std::vector<Command> capture_commands();

}  // namespace vantrel
