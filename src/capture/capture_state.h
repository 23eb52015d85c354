#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace vantrel {

// Where a fresh capture waits between the window that took it and the editor that
// shows it. Each slot has its own lock, and every operation is one step under it:
// take moves the content out and leaves the slot empty, replace drops the old content.
class CaptureState {
 public:
  void replace_pending_capture(Bytes bytes);
  std::optional<Bytes> take_pending_capture();

  void replace_multi_pending(std::vector<Bytes> images);
  std::vector<Bytes> take_multi_pending();

 private:
  std::mutex pending_capture_lock_;
  std::optional<Bytes> pending_capture_;
  std::mutex multi_pending_lock_;
  std::vector<Bytes> multi_pending_;
};

}  // namespace vantrel
