#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pending_reply.h"

namespace vantrel::testing {

// A request's answer written into `replies`, one reply text each.
class RecordedReply final : public ReplyChannel {
 public:
  explicit RecordedReply(std::vector<std::string>& replies) : replies_(replies) {}
  void send(std::string_view reply_text) override { replies_.emplace_back(reply_text); }

 private:
  std::vector<std::string>& replies_;
};

inline PendingReply recorded_reply(std::vector<std::string>& replies) {
  return PendingReply(std::make_unique<RecordedReply>(replies));
}

}  // namespace vantrel::testing
