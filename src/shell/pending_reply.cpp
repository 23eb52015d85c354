/*
 * Answers one page request over its channel at most once: ok and error both go through send, which
 * releases the channel after the first reply, and the destructor answers any request left
 * unanswered.
 */
#include "shell/pending_reply.h"

#include "shell/bridge_protocol.h"

namespace vantrel {

PendingReply::PendingReply(std::unique_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}

PendingReply::~PendingReply() {
  if (channel_)
    error("the shell dropped the request unanswered");
}

void PendingReply::ok(std::string_view value_json) {
  send(ok_reply(value_json));
}

void PendingReply::error(std::string_view text) {
  send(error_reply(text));
}

void PendingReply::send(std::string_view reply_text) {
  if (!channel_)
    return;
  channel_->send(reply_text);
  channel_.reset();
}

}  // namespace vantrel
