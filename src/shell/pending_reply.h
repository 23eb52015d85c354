#pragma once

#include <memory>
#include <string_view>

namespace vantrel {

// Where the answer to one page request goes: the reply of a script message, or
// whatever a test records.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  // One reply text, `{"ok": value}` or `{"error": text}`.
  virtual void send(std::string_view reply_text) = 0;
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
  void error(std::string_view text);

 private:
  void send(std::string_view reply_text);
  std::unique_ptr<ReplyChannel> channel_;
};

}  // namespace vantrel
