#pragma once

#include "commands/dispatcher.h"

namespace vantrel {

// The table of every command the pages may call, gathered from the modules that own them.
CommandTable program_commands();

}  // namespace vantrel
