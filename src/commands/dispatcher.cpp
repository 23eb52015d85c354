/*
 * Looks a command up by name, wraps the arguments in an ArgumentRequest and runs it. The first
 * dispatch finishes every kind of outcome on the calling thread and turns it into JSON text. The
 * second hands the outcome back unfinished.
 */
#include "commands/dispatcher.h"

#include <type_traits>

namespace vantrel {

std::optional<CommandResult> dispatch(const CommandTable& table, std::string_view name,
                                      std::string_view arguments_json, CommandContext& context,
                                      std::uint64_t caller_window) {
  const Command* command = table.find(name);
  if (!command) {
    return std::nullopt;
  }
  const ArgumentRequest request(command->name, arguments_json, nullptr, caller_window);
  CommandOutcome outcome = command->run(request, context);
  CommandAnswer answer = std::visit(
      [](auto& made) -> CommandAnswer {
        using Made = std::decay_t<decltype(made)>;
        if constexpr (std::is_same_v<Made, WorkerJob>) {
          // A default-constructed stop_token never reports a stop request, so a job run here
          // always runs to its end.
          return made(std::stop_token{});
        } else if constexpr (std::is_same_v<Made, KeyringJob> || std::is_same_v<Made, LibraryJob>) {
          return made.job(std::stop_token{});
        } else {
          return std::move(made);
        }
      },
      outcome);
  if (!answer) {
    return CommandResult(std::unexpected(std::move(answer.error())));
  }
  return CommandResult(json_text(std::move(*answer)));
}

std::optional<CommandOutcome> dispatch(const CommandTable& table, std::string_view name,
                                       std::string_view arguments_json, RawArguments& raw,
                                       CommandContext& context, std::uint64_t caller_window) {
  const Command* command = table.find(name);
  if (!command) {
    return std::nullopt;
  }
  // The request points at `raw`, so byte arguments the command reads are moved out of the caller's
  // map.
  const ArgumentRequest request(command->name, arguments_json, &raw, caller_window);
  return command->run(request, context);
}

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace vantrel
