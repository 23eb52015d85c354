#include "commands/dispatcher.h"

namespace vantrel {

std::optional<CommandResult> dispatch(const CommandTable& table, std::string_view name,
                                      std::string_view arguments_json, CommandContext& context) {
  const Command* command = table.find(name);
  if (!command) {
    return std::nullopt;
  }
  const ArgumentRequest request(command->name, arguments_json);
  CommandOutcome outcome = command->run(request, context);
  CommandAnswer answer = std::holds_alternative<WorkerJob>(outcome)
                             ? std::get<WorkerJob>(outcome)(std::stop_token{})
                             : std::move(std::get<CommandAnswer>(outcome));
  if (!answer) {
    return CommandResult(std::unexpected(std::move(answer.error())));
  }
  return CommandResult(json_text(std::move(*answer)));
}

std::optional<CommandOutcome> dispatch(const CommandTable& table, std::string_view name,
                                       std::string_view arguments_json, RawArguments& raw,
                                       CommandContext& context) {
  const Command* command = table.find(name);
  if (!command) {
    return std::nullopt;
  }
  const ArgumentRequest request(command->name, arguments_json, &raw);
  return command->run(request, context);
}

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace vantrel
