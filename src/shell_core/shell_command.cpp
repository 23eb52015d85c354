#include "shell_core/shell_command.h"

#include <memory>

#include "commands/arguments.h"
#include "json/json_scan.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

// The argument object as the readers see it, scanned once: members stay slices of
// the text until read, so an event's payload of megabytes is never parsed here.
struct ShellRequest {
  std::unique_ptr<std::string> written;  // the text, when byte values were written into it
  std::string_view text;
  JsonMembers members;
  std::vector<BytePart> payload_bytes;
};

std::expected<ShellRequest, std::string> read_request(std::string_view command,
                                                      std::string_view arguments_json,
                                                      std::vector<BytePart> argument_bytes) {
  const std::string refusal = "invalid args for command `" + std::string(command) + "`: ";
  ShellRequest request;
  request.text = arguments_json;
  request.payload_bytes = take_parts_under(argument_bytes, "payload");
  if (!argument_bytes.empty()) {
    auto written = with_bytes_inline(arguments_json, argument_bytes);
    if (!written) {
      return std::unexpected(refusal + written.error());
    }
    request.written = std::make_unique<std::string>(std::move(*written));
    request.text = *request.written;
  }
  auto members = scan_json_object(request.text);
  if (!members) {
    return std::unexpected(refusal + "expected an object");
  }
  request.members = std::move(*members);
  const std::string_view* payload = request.members.find("payload");
  if (auto placed = check_places(payload ? *payload : "null", request.payload_bytes); !placed) {
    return std::unexpected(invalid_argument_text(command, "payload", placed.error()));
  }
  return request;
}

}  // namespace

std::string unknown_shell_command_text(std::string_view name) {
  // Notifications belong to the desktop: a command of theirs missing here is one this
  // desktop lacks.
  if (name.starts_with("plugin:notification|")) {
    return std::string(name) + " is not available on this desktop";
  }
  return command_not_found_text(name);
}

void run_shell_command(const ShellCommands& commands, std::string_view name, ShellWindow& caller,
                       int scale, std::string_view arguments_json,
                       std::vector<BytePart> argument_bytes, PendingReply reply) {
  auto request = read_request(name, arguments_json, std::move(argument_bytes));
  if (!request) {
    reply.error(request.error());
    return;
  }
  const ShellCommand* command = commands.find(name);
  if (!command) {
    reply.error(unknown_shell_command_text(name));
    return;
  }
  ShellCall call{caller, scale, std::move(request->payload_bytes), std::move(reply)};
  const ArgumentRequest arguments(command->name, request->text, std::move(request->members));
  ShellAnswer answer = command->run(arguments, call);
  if (!answer) {
    call.reply.error(answer.error());
  } else if (*answer) {
    call.reply.ok(compact_json(**answer));
  }
}

}  // namespace vantrel
