#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "shell_core/carried_bytes.h"
#include "shell_core/pending_reply.h"
#include "shell_core/window_registry.h"

namespace vantrel {

// One call of a shell command ("plugin:<group>|<command>") by the page of `caller`.
struct ShellCall {
  ShellWindow& caller;
  int scale;  // the caller's device pixels to a logical one
  // The byte values of the member "payload", which stay beside its text.
  std::vector<BytePart> payload_bytes;
  PendingReply reply;
};

// A shell command answers with a JSON value at once, or, when its effect shows only
// later (a window mapped, a dialog closed), takes `call.reply` and gives
// `answered_later`.
using ShellAnswer = std::expected<std::optional<nlohmann::ordered_json>, std::string>;
inline const ShellAnswer answered_later = std::optional<nlohmann::ordered_json>{};

using ShellCommand = CommandFor<ShellCall, ShellAnswer>;
using ShellCommands = CommandTableOf<ShellCommand>;

// Runs the shell command `name` for the page of `caller`, once the permission check has
// let it through. Byte values that came beside the text stay beside an event's
// payload; anywhere else they are written into the text.
void run_shell_command(const ShellCommands& commands, std::string_view name, ShellWindow& caller,
                       int scale, std::string_view arguments_json,
                       std::vector<BytePart> argument_bytes, PendingReply reply);

// The refusal of a granted name that the shell does not implement.
std::string unknown_shell_command_text(std::string_view name);

}  // namespace vantrel
