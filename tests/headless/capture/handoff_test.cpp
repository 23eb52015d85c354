/*
 * Drives the pending-capture commands of the program's real command table through sequences of
 * sets and takes. Each reply's JSON text is checked, or a fragment of its rejection text. A single
 * slot and a multi-image list are held in CaptureState. A take empties its slot, a later set
 * replaces the whole value, and a refused set leaves the slot as it was. A last test checks that
 * taking hands back the very buffer that was stored.
 */
#include <gtest/gtest.h>

#include "capture/capture_state.h"
#include "commands/program_commands.h"

namespace vantrel {
namespace {

// Each step is a command sent to the real table and the reply it must give;
// a reply starting with "!" is a rejection containing the rest.
struct Step {
  const char* command;
  const char* arguments;
  const char* reply;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST(PendingCaptureHandoff, SequencesOfSetsAndTakes) {
  // An empty single slot answers null while an empty list answers []. An empty buffer that was set
  // is still present and is taken once as [].
  const Sequence sequences[] = {
      {"empty takes", {{"get_pending_capture", "{}", "null"}, {"get_multi_pending", "{}", "[]"}}},
      {"empty buffer is not nothing",
       {{"set_pending_capture", R"({"data":[]})", "null"},
        {"get_pending_capture", "{}", "[]"},
        {"get_pending_capture", "{}", "null"}}},
      {"second set replaces the first",
       {{"set_pending_capture", R"({"data":[1,2]})", "null"},
        {"set_pending_capture", R"({"data":[3]})", "null"},
        {"get_pending_capture", "{}", "[3]"},
        {"get_pending_capture", "{}", "null"}}},
      {"multi list replaced whole and taken once",
       {{"set_multi_pending", R"({"images":[[1],[2]]})", "null"},
        {"set_multi_pending", R"({"images":[[9],[],[8,7]]})", "null"},
        {"get_multi_pending", "{}", "[[9],[],[8,7]]"},
        {"get_multi_pending", "{}", "[]"}}},
      {"slots are independent",
       {{"set_pending_capture", R"({"data":[5]})", "null"},
        {"get_multi_pending", "{}", "[]"},
        {"set_multi_pending", R"({"images":[[6]]})", "null"},
        {"get_pending_capture", "{}", "[5]"},
        {"get_multi_pending", "{}", "[[6]]"}}},
      {"refused set keeps the slot",
       {{"set_pending_capture", R"({"data":[4]})", "null"},
        {"set_pending_capture", R"({"data":[256]})", "!invalid args `data`"},
        {"set_pending_capture", R"({})", "!missing required key data"},
        {"set_pending_capture", R"([1,2])", "!not a JSON object"},
        {"set_multi_pending", R"({"images":[[1],[-1]]})", "!image 1"},
        {"get_pending_capture", "{}", "[4]"}}},
      {"takes ignore their arguments",
       {{"set_pending_capture", R"({"data":[1]})", "null"},
        {"get_pending_capture", "[1,2,3]", "[1]"},
        {"open_screen_recording_settings", "not json at all", "null"}}},
  };

  const CommandTable table = program_commands();
  for (const Sequence& sequence : sequences) {
    // Each sequence starts from a fresh state, so steps depend on earlier steps of their own
    // sequence only.
    CaptureState state;
    CommandContext context{state};
    for (const Step& step : sequence.steps) {
      SCOPED_TRACE(std::string(sequence.name) + ": " + step.command + " " + step.arguments);
      auto result = dispatch(table, step.command, step.arguments, context);
      // dispatch gives no value for unknown names, so this only confirms the command exists; the
      // inner result holds the reply or the rejection.
      ASSERT_TRUE(result.has_value());
      const std::string expected = step.reply;
      if (expected.starts_with("!")) {
        ASSERT_FALSE(*result) << result->value();
        // Rejections are checked by substring, so only the distinctive part of the text has to
        // appear.
        EXPECT_NE(result->error().find(expected.substr(1)), std::string::npos) << result->error();
      } else {
        ASSERT_TRUE(*result) << result->error();
        EXPECT_EQ(**result, expected);
      }
    }
  }
}

TEST(PendingCaptureHandoff, TakeMovesTheBufferWithoutCopying) {
  CaptureState state;
  Bytes bytes(1 << 20, 7);
  // The address is recorded before the move; an equal address after the take shows the same
  // storage went in and came out.
  const std::uint8_t* storage = bytes.data();
  state.replace_pending_capture(std::move(bytes));
  auto taken = state.take_pending_capture();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data(), storage);
}

}  // namespace
}  // namespace vantrel
