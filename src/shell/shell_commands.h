#pragma once

#include "shell_core/shell_command.h"

namespace vantrel {

class Shell;

// The shell's own commands, as the permission table names them, run on `shell`.
ShellCommands shell_commands(Shell& shell);

}  // namespace vantrel
