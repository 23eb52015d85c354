/*
 * Builds the commands that pass captures between windows through the shared CaptureState: a set
 * replaces the waiting content, and a get takes it out and empties the slot, so a second get finds
 * nothing.
 */
#include "capture/handoff.h"

#include "capture/capture_state.h"

namespace vantrel {

std::vector<Command> handoff_commands() {
  return {
      make_command("get_pending_capture",
                   [](CommandContext& context) -> CommandAnswer {
                     // Taken under the lock; the bytes move on into the reply.
                     return bytes_reply(context.capture_state.take_pending_capture());
                   }),
      make_command(
          "set_pending_capture",
          [](CommandContext& context, Bytes data) -> CommandResult {
            // Any earlier capture still waiting untaken is dropped here.
            context.capture_state.replace_pending_capture(std::move(data));
            return to_json_text(nullptr);
          },
          Required<Bytes>{"data", read_bytes}),
      make_command(
          "set_multi_pending",
          [](CommandContext& context, std::vector<Bytes> images) -> CommandResult {
            context.capture_state.replace_multi_pending(std::move(images));
            return to_json_text(nullptr);
          },
          Required<std::vector<Bytes>>{"images", read_bytes_list}),
      make_command("get_multi_pending",
                   [](CommandContext& context) -> CommandAnswer {
                     // Answers an empty list when nothing waits, including on every call after a
                     // take.
                     return bytes_reply(context.capture_state.take_multi_pending());
                   }),
      make_command("open_screen_recording_settings",
                   [](CommandContext&) -> CommandResult { return to_json_text(nullptr); }),
  };
}

}  // namespace vantrel
