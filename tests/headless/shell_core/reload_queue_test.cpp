/*
 * Checks ReloadQueue by replaying steps. Each step may add a window id with the earliest time it
 * may load, or settle one, then asks next at the step's time and compares the id to load and when
 * to look again. The cases show one load at a time, with the id next returns counting as loading
 * until it is settled. They also show earlier due times going first, one entry per id that keeps
 * the earlier time, and a settled waiting id being dropped.
 */
#include "shell_core/reload_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using Clock = ReloadQueue::Clock;
using std::chrono::milliseconds;

// One step of a queue's life at a time `at` ms: an order, then what `next` answers.
struct Step {
  enum class Order { add, settle, look } order;
  std::uint64_t id;
  int at;
  int not_before = 0;
  // What `next` then answers: the window to load (0: none) and when to look again
  // (-1: never).
  std::uint64_t loads = 0;
  int look_again_at = -1;
};

TEST(ReloadQueue, LoadsOnePageAtATimeAndNoneBeforeItsTime) {
  using Order = Step::Order;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first case, at 0 the page is due at 500, so nothing loads and the answer is to look
  // again at 500; at 499 the answer is the same; at 500 it loads and there is nothing left to look
  // for.
  const Case cases[] = {
      {"a page waits for its time, then loads",
       {{Order::add, 1, 0, 500, 0, 500},
        {Order::look, 0, 499, 0, 0, 500},
        {Order::look, 0, 500, 0, 1}}},
      {"a second page waits for the first to come up, however long",
       {{Order::add, 1, 0, 0, 1},
        {Order::add, 2, 0, 0, 0},
        {Order::look, 0, 60'000, 0, 0},
        {Order::settle, 1, 60'000, 0, 2}}},
      {"the first ending again lets the next go too",
       {{Order::add, 1, 0, 0, 1},
        {Order::add, 2, 0, 100, 0},
        {Order::settle, 1, 50, 0, 0, 100},
        {Order::look, 0, 100, 0, 2}}},
      {"a page due sooner goes before one queued earlier",
       {{Order::add, 1, 0, 900, 0, 900}, {Order::add, 2, 0, 0, 2}}},
      {"queued twice, a page keeps one place and the earlier time",
       {{Order::add, 1, 0, 900, 0, 900},
        {Order::add, 1, 0, 300, 0, 300},
        {Order::look, 0, 300, 0, 1},
        {Order::settle, 1, 300, 0, 0}}},
      {"a window closed while it waits is never loaded",
       {{Order::add, 1, 0, 500, 0, 500},
        {Order::settle, 1, 0, 0, 0},
        {Order::look, 0, 1000, 0, 0}}},
  };
  const Clock::time_point start{};
  for (const Case& c : cases) {
    ReloadQueue queue;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const Clock::time_point now = start + milliseconds(step.at);
      if (step.order == Order::add) {
        // not_before is measured from start, not from the step's time.
        queue.add(step.id, start + milliseconds(step.not_before));
      } else if (step.order == Order::settle) {
        queue.settled(step.id);
      }
      const ReloadQueue::Next next = queue.next(now);
      const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1);
      EXPECT_EQ(next.load.value_or(0), step.loads) << where;
      // No time to look again is written as -1, matching Step's default.
      const int look_again_at =
          next.look_again_at
              ? static_cast<int>(
                    std::chrono::duration_cast<milliseconds>(*next.look_again_at - start).count())
              : -1;
      EXPECT_EQ(look_again_at, step.look_again_at) << where;
    }
  }
}

}  // namespace
}  // namespace vantrel
