/*
 * Replace and take run under the slot's own lock, so the two slots never wait on each other.
 */
#include "capture/capture_state.h"

#include <utility>

namespace vantrel {

void CaptureState::replace_pending_capture(Bytes bytes) {
  // The old content moves here and is freed only after the lock is released, keeping that release
  // out of the locked step.
  std::optional<Bytes> dropped;
  {
    std::lock_guard lock(pending_capture_lock_);
    dropped = std::exchange(pending_capture_, std::move(bytes));
  }
}

std::optional<Bytes> CaptureState::take_pending_capture() {
  std::lock_guard lock(pending_capture_lock_);
  return std::exchange(pending_capture_, std::nullopt);
}

void CaptureState::replace_multi_pending(std::vector<Bytes> images) {
  std::vector<Bytes> dropped;
  {
    std::lock_guard lock(multi_pending_lock_);
    dropped = std::exchange(multi_pending_, std::move(images));
  }
}

std::vector<Bytes> CaptureState::take_multi_pending() {
  std::lock_guard lock(multi_pending_lock_);
  return std::exchange(multi_pending_, {});
}

}  // namespace vantrel
