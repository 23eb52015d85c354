#pragma once

#include <vector>

#include "commands/dispatcher.h"

namespace vantrel {

// The four pending-capture commands and `open_screen_recording_settings`, which has
// nothing to open on this desktop.
std::vector<Command> handoff_commands();

}  // namespace vantrel
