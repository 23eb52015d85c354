#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "commands/reply.h"
#include "shell_core/carried_bytes.h"

namespace vantrel {

// Where the answer to one page request goes: the reply of a script message, the
// carrier's reply, or whatever a test records.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  // A value whose byte values, if any, travel beside its JSON text.
  virtual void send_value(std::string_view json, std::span<const BytePart> parts) = 0;
  virtual void send_error(std::string_view text) = 0;
};

// The page's promise for one request. It is answered exactly once: by `ok` or
// `error`, or, if dropped unanswered, with an error so the page never waits forever.
class PendingReply {
 public:
  explicit PendingReply(std::unique_ptr<ReplyChannel> channel);
  PendingReply(PendingReply&& other) noexcept = default;
  PendingReply& operator=(PendingReply&&) = delete;
  PendingReply(const PendingReply&) = delete;
  ~PendingReply();

  void ok(std::string_view value_json);
  void ok(const JsonWithBytes& value);
  // A command's answer, its bytes beside the text.
  void ok_command(CommandReply reply);
  void error(std::string_view text);

 private:
  std::unique_ptr<ReplyChannel> channel_;
};

}  // namespace vantrel
