#pragma once

#include <string_view>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace vantrel {

// The page's promise for one request. It is answered exactly once: by `ok` or
// `error`, or, if dropped unanswered, with an error so the page never waits forever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&&) = delete;
  PendingReply(const PendingReply&) = delete;
  ~PendingReply();

  void ok(std::string_view value_json);
  void error(std::string_view text);

 private:
  void send(std::string_view reply_text);
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace vantrel
