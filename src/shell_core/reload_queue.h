#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace vantrel {

// The windows whose page is to be loaded again after its web process ended, loaded one
// at a time. WebKit ends the whole program when a web process it launched ends before
// it has reported its id, so a storm of ends (memory running out, a broken driver)
// must not meet a burst of launches: each launch waits until the one before has come
// up or is gone, and none goes before the time it was queued for.
class ReloadQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Queues the window's page, to be loaded no sooner than `not_before`; a window
  // already waiting keeps its place and the earlier of the two times.
  void add(std::uint64_t id, Clock::time_point not_before);
  // The window's page loaded again has come up, or ended, or its window closed: the
  // next may go. A window still waiting is dropped.
  void settled(std::uint64_t id);

  struct Next {
    // The window to load again now; it counts as launching until it is settled.
    std::optional<std::uint64_t> load;
    // Nothing to load now, but something at this time.
    std::optional<Clock::time_point> look_again_at;
  };
  Next next(Clock::time_point now);

 private:
  struct Waiting {
    std::uint64_t id;
    Clock::time_point not_before;
  };
  std::deque<Waiting> waiting_;
  std::optional<std::uint64_t> launching_;
};

}  // namespace vantrel
