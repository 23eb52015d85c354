/*
 * Builds the program's command table by moving every command from each module's list into one
 * vector; here that is only the handoff module's list.
 */
#include "app/program_commands.h"

#include "app/handoff.h"

namespace vantrel {

CommandTable program_commands() {
  std::vector<Command> commands;
  auto add = [&commands](std::vector<Command> module_commands) {
    for (Command& command : module_commands)
      commands.push_back(std::move(command));
  };
  add(handoff_commands());
  return CommandTable(std::move(commands));
}

}  // namespace vantrel
