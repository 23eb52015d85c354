#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell_core/bridge_protocol.h"
#include "shell_core/pending_reply.h"

namespace vantrel::testing {

// A request's answer written into `replies` as a text reader gets it, byte values as
// arrays of numbers, and those byte values into `bytes` as the carrier moves them,
// when given.
class RecordedReply final : public ReplyChannel {
 public:
  RecordedReply(std::vector<std::string>& replies, std::vector<BytePart>* bytes)
      : replies_(replies), bytes_(bytes) {}
  void send_value(std::string_view json, std::span<const BytePart> parts) override {
    auto text = with_bytes_inline(json, parts);
    replies_.push_back(text ? ok_reply(*text) : error_reply(text.error()));
    if (bytes_) {
      bytes_->assign(parts.begin(), parts.end());
    }
  }
  void send_error(std::string_view text) override { replies_.push_back(error_reply(text)); }

 private:
  std::vector<std::string>& replies_;
  std::vector<BytePart>* bytes_;
};

inline PendingReply recorded_reply(std::vector<std::string>& replies,
                                   std::vector<BytePart>* bytes = nullptr) {
  return PendingReply(std::make_unique<RecordedReply>(replies, bytes));
}

}  // namespace vantrel::testing
