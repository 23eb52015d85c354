/*
 * Builds the one command table the shell dispatches from. It joins each module's command list in a
 * fixed order and hands the whole vector to CommandTable.
 */
#include "commands/program_commands.h"

#include "account/token.h"
#include "capture/capture_commands.h"
#include "capture/handoff.h"
#include "library/history.h"
#include "library/scan.h"
#include "library/thumbnail.h"
#include "library/upload_queue.h"
#include "settings/device_id.h"
#include "settings/folders.h"
#include "settings/settings.h"

namespace vantrel {

CommandTable program_commands() {
  std::vector<Command> commands;
  // Takes each module's vector by value and moves its commands out, so no Command is copied; the
  // order of the calls below is the order the commands sit in the table.
  auto add = [&commands](std::vector<Command> module_commands) {
    for (Command& command : module_commands) {
      commands.push_back(std::move(command));
    }
  };
  add(handoff_commands());
  add(history_commands());
  add(upload_queue_commands());
  add(folders_commands());
  add(settings_commands());
  add(device_id_commands());
  add(capture_commands());
  add(token_commands());
  add(scan_commands());
  add(thumbnail_commands());
  return CommandTable(std::move(commands));
}

}  // namespace vantrel
