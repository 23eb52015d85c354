/*
 * Reads one page request and sends it on together with its reply. The request is parsed and passes
 * a general permission check. It then goes to the page's own names ("__ready", "__painted",
 * "__event_payload"), to the shell's "plugin:" commands, or last to the program's dispatcher. The
 * dispatcher's outcome is answered at once or handed, reply and all, to one of three workers. The
 * reply goes through route by reference, so route_request still holds it when memory runs out and
 * can answer it, unless it was already passed on.
 */
#include "shell_core/request_routing.h"

#include <new>

#include "commands/arguments.h"
#include "config/permissions.h"
#include "json/json_scan.h"
#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

void answer_event_payload(EventDelivery& events, const RequestCaller& caller,
                          std::string_view arguments_json, PendingReply reply) {
  std::string id_text;
  std::shared_ptr<const JsonWithBytes> payload;
  if (auto members = scan_json_object(arguments_json)) {
    if (const std::string_view* value = members->find("id")) {
      // The raw JSON text of the id is kept for the error message, even when it is not a number
      // read_u32 accepts.
      id_text = *value;
      if (auto id = read_u32(*value)) {
        payload = events.take_payload(caller.label, *id);
      }
    }
  }
  if (!payload) {
    reply.error("event payload " + id_text + " not found");
    return;
  }
  reply.ok(*payload);
}

void run_program_command(const RequestRoutes& routes, const RequestCaller& caller,
                         BridgeRequest request, PendingReply& reply) {
  const std::string& name = request.command;
  // Commands in the program's table face a second check of their own; a name not in the table
  // skips it and goes straight to dispatch.
  if (routes.commands.find(name) != nullptr) {
    if (auto granted =
            check_program_command(name, CommandCaller{caller.label, caller.from_page_table});
        !granted) {
      reply.error(granted.error());
      return;
    }
  }
  RawArguments raw;
  std::optional<CommandOutcome> outcome;
  // Without byte buffers the JSON text is dispatched as it is, with empty raw arguments. With
  // buffers, command_arguments joins the two first and may refuse the pair.
  if (request.argument_bytes.empty()) {
    outcome = dispatch(routes.commands, name, request.arguments_json, raw, routes.command_context,
                       caller.window_id);
  } else {
    auto arguments = command_arguments(request.arguments_json, std::move(request.argument_bytes));
    if (!arguments) {
      reply.error("invalid bridge request: " + arguments.error());
      return;
    }
    outcome = dispatch(routes.commands, name, arguments->json, arguments->raw,
                       routes.command_context, caller.window_id);
  }
  if (!outcome) {
    reply.error(command_not_found_text(name));
    return;
  }
  // Worker, keyring and library jobs take the reply with them and answer it when they finish,
  // which leaves the reply here without a channel.
  if (auto* job = std::get_if<WorkerJob>(&*outcome)) {
    routes.workers.run(std::move(*job), std::move(reply));
    return;
  }
  if (auto* job = std::get_if<KeyringJob>(&*outcome)) {
    routes.keyring_worker.run(std::move(job->job), std::move(reply));
    return;
  }
  if (auto* job = std::get_if<LibraryJob>(&*outcome)) {
    routes.library_worker.run(std::move(job->job), std::move(reply));
    return;
  }
  CommandAnswer& answer = std::get<CommandAnswer>(*outcome);
  if (answer) {
    reply.ok_command(std::move(*answer));
  } else {
    reply.error(answer.error());
  }
}

void route(const RequestRoutes& routes, const RequestCaller& caller, std::string_view request_text,
           std::vector<Bytes> buffers, PendingReply& reply) {
  auto request = parse_bridge_request(request_text, std::move(buffers));
  if (!request) {
    reply.error(request.error());
    return;
  }
  const std::string& name = request->command;
  if (auto allowed = check_command(name, CommandCaller{caller.label, caller.from_page_table});
      !allowed) {
    reply.error(allowed.error());
    return;
  }
  if (name == "__ready") {
    // The page gets its answer first, then the held events are replayed, and only then is the
    // page_ready hook told.
    reply.ok("null");
    routes.events.page_ready(caller.label);
    if (routes.page_ready) {
      routes.page_ready(caller);
    }
    return;
  }
  if (name == "__painted") {
    reply.ok("null");
    if (routes.page_painted) {
      routes.page_painted(caller);
    }
    return;
  }
  if (name == "__event_payload") {
    answer_event_payload(routes.events, caller, request->arguments_json, std::move(reply));
    return;
  }
  if (name.starts_with("plugin:")) {
    routes.shell_commands(caller, name, request->arguments_json, std::move(request->argument_bytes),
                          std::move(reply));
    return;
  }
  // Any other name starting with "__" is refused as unknown, so it never reaches the program's
  // commands.
  if (name.starts_with("__")) {
    reply.error(command_not_found_text(name));
    return;
  }
  run_program_command(routes, caller, std::move(*request), reply);
}

}  // namespace

// Running out of memory ends the one request, not the program: the exception would
// otherwise leave through GTK's signal handler, which ends the process.
void route_request(const RequestRoutes& routes, const RequestCaller& caller,
                   std::string_view request_text, std::vector<Bytes> buffers, PendingReply reply) {
  try {
    route(routes, caller, request_text, std::move(buffers), reply);
  } catch (const std::bad_alloc&) {
    // If the reply was already moved to a worker, it has no channel left and this does nothing.
    reply.error("not enough memory to answer the request");
  }
}

}  // namespace vantrel
