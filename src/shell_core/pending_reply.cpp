/*
 * Holds the channel until the first answer. Each answer sends once and then resets the channel, so
 * later answers do nothing. The destructor sends an error only for a reply that was neither
 * answered nor moved away.
 */
#include "shell_core/pending_reply.h"

namespace vantrel {

PendingReply::PendingReply(std::unique_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}

PendingReply::~PendingReply() {
  if (channel_) {
    error("the shell dropped the request unanswered");
  }
}

void PendingReply::ok(std::string_view value_json) {
  if (!channel_) {
    return;
  }
  channel_->send_value(value_json, {});
  channel_.reset();
}

void PendingReply::ok(const JsonWithBytes& value) {
  if (!channel_) {
    return;
  }
  channel_->send_value(value.json, value.parts);
  channel_.reset();
}

void PendingReply::ok_command(CommandReply reply) {
  ok(carried(std::move(reply)));
}

void PendingReply::error(std::string_view text) {
  if (!channel_) {
    return;
  }
  channel_->send_error(text);
  channel_.reset();
}

}  // namespace vantrel
