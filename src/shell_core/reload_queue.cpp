/*
 * Keeps waiting windows in the order they were added, with at most one launching. add merges a
 * window already waiting, settled frees the launch slot, and next hands out the first due window
 * or the earliest time worth asking again.
 */
#include "shell_core/reload_queue.h"

#include <algorithm>

namespace vantrel {

void ReloadQueue::add(std::uint64_t id, Clock::time_point not_before) {
  const auto queued = std::ranges::find(waiting_, id, &Waiting::id);
  if (queued != waiting_.end()) {
    queued->not_before = std::min(queued->not_before, not_before);
    return;
  }
  waiting_.push_back({id, not_before});
}

void ReloadQueue::settled(std::uint64_t id) {
  if (launching_ == id) {
    launching_.reset();
  }
  std::erase_if(waiting_, [id](const Waiting& waiting) { return waiting.id == id; });
}

ReloadQueue::Next ReloadQueue::next(Clock::time_point now) {
  if (launching_ || waiting_.empty()) {
    return {};
  }
  // The first whose time has come goes first; the others keep their order.
  const auto due = std::ranges::find_if(
      waiting_, [now](const Waiting& waiting) { return waiting.not_before <= now; });
  if (due == waiting_.end()) {
    // For example, with A due at 10 and B at 5, asking at 3 loads nothing and says to look again
    // at 5; asking at 7 loads B and leaves A waiting.
    return {std::nullopt, std::ranges::min(waiting_, {}, &Waiting::not_before).not_before};
  }
  launching_ = due->id;
  waiting_.erase(due);
  return {launching_, std::nullopt};
}

}  // namespace vantrel
