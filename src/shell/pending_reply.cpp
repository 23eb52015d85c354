#include "shell/pending_reply.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/bridge_protocol.h"

namespace vantrel {

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

PendingReply::PendingReply(PendingReply&& other) noexcept
    : reply_(other.reply_), context_(other.context_) {
  other.reply_ = nullptr;
  other.context_ = nullptr;
}

PendingReply::~PendingReply() {
  if (reply_)
    error("the shell dropped the request unanswered");
}

void PendingReply::ok(std::string_view value_json) {
  send(ok_reply(value_json));
}

void PendingReply::error(std::string_view text) {
  send(error_reply(text));
}

void PendingReply::send(std::string_view reply_text) {
  if (!reply_)
    return;
  GBytes* bytes = g_bytes_new(reply_text.data(), reply_text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
  reply_ = nullptr;
  context_ = nullptr;
}

}  // namespace vantrel
