/*
 * Declares the capture commands for the command table.
 */
#pragma once

#include <vector>

#include "commands/dispatcher.h"

namespace vantrel {

std::vector<Command> capture_commands();

}  // namespace vantrel
