#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.h"
#include "commands/dispatcher.h"
#include "shell_core/command_workers.h"
#include "shell_core/event_delivery.h"
#include "shell_core/pending_reply.h"

namespace vantrel {

struct RequestCaller {
  std::string label;            // of the calling page's window
  bool from_page_table;         // the page was served from the embedded page table
  std::uint64_t window_id = 0;  // of the calling page's window, never reused
};

// Runs one of the shell's own commands ("plugin:<group>|<command>") for the caller,
// once the permission check has let it through.
using ShellCommandRunner = std::function<void(
    const RequestCaller& caller, const std::string& name, std::string_view arguments_json,
    std::vector<BytePart> argument_bytes, PendingReply reply)>;

struct RequestRoutes {
  EventDelivery& events;
  const CommandTable& commands;
  CommandContext& command_context;
  // Where the commands that run on a worker go once their arguments are read.
  CommandWorkers& workers;
  // Where the keyring's commands go: one thread, so they keep the order they came in.
  CommandWorkers& keyring_worker;
  // Where the library's commands go: one thread, so they keep the order they came in.
  CommandWorkers& library_worker;
  ShellCommandRunner shell_commands;
  // Told when a page says it is ready, after its held events went out.
  std::function<void(const RequestCaller& caller)> page_ready;
  // Told when a page says that a frame of what it now paints is on screen.
  std::function<void(const RequestCaller& caller)> page_painted;
};

// Where one page request goes, after the permission check: the page's "ready" or
// "painted", a stored event payload, a shell command, or the program's dispatcher. `buffers` are
// the byte values that came beside the text on the carrier.
void route_request(const RequestRoutes& routes, const RequestCaller& caller,
                   std::string_view request_text, std::vector<Bytes> buffers, PendingReply reply);

}  // namespace vantrel
