#pragma once

#include <vector>

#include "bridge/dispatcher.h"

namespace vantrel {

std::vector<Command> capture_commands();

}  // namespace vantrel
