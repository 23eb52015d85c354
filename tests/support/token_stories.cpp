/*
 * Builds the token stories that every credential store must pass, and runs one of them through the
 * program's real command table against a given store. Each story is a list of commands with the
 * exact reply each must give. run_token_story clears the store first and then dispatches the steps
 * in order. It stops the story at the first command the table does not know, or at the first
 * outcome of the wrong kind (a reply where a rejection was due, or the reverse). A wrong text is
 * reported, and the story goes on.
 */
#include "token_stories.h"

#include <gtest/gtest.h>

#include "account/token.h"
#include "capture/capture_state.h"
#include "commands/program_commands.h"

namespace vantrel {
namespace {

// Joins `count` copies of `unit`. For example, ("\xC3\xA9", 2) gives four bytes, and (unit, 0)
// gives an empty string.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += unit;
  }
  return text;
}

// The token goes in as it stands, with no escaping, so it must hold no quote or backslash for the
// result to stay valid JSON. All tokens built in this file keep to that.
std::string store_step_arguments(const std::string& token) {
  return R"({"token":")" + token + R"("})";
}

// The rejection text for a token one unit over the limit. The leading "!" marks a rejection under
// the Step convention, and run_token_story compares only the part after it.
const std::string too_long =
    "!Failed to store token: Attribute 'password encoded as UTF-16' is longer than platform "
    "limit of 2560 chars";

}  // namespace

std::vector<Story> token_stories() {
  // 1,280 UTF-16 units: plain letters, letters that take two UTF-8 bytes but one
  // unit, and characters beyond U+FFFF that take two units each.
  const std::string ascii_max = repeated("x", 1280);
  // 1,280 copies of a two-byte UTF-8 letter: 2,560 bytes but still 1,280 UTF-16 units, so this
  // must be stored like ascii_max.
  const std::string accented_max = repeated("\xC3\xA9", 1280);
  // 640 four-byte characters: 2,560 bytes, each taking two UTF-16 units, so 1,280 units again.
  const std::string emoji_max = repeated("\xF0\x9F\x98\x80", 640);
  // Every "+ "y"" step below makes 1,281 units and must fail with too_long. The last get_token
  // must still return emoji_max, the last token that was accepted.
  return {
      {"nothing stored",
       {{"get_token", "{}", "null"},
        {"is_authenticated", "{}", "false"},
        {"clear_token", "{}", "null"},
        {"get_token", "{}", "null"}}},
      {"round trip keeps blanks and line breaks",
       {{"store_token", R"({"token":"  tok en\n\tline two\r\n "})", "null"},
        {"get_token", "{}", R"("  tok en\n\tline two\r\n ")"},
        {"is_authenticated", "{}", "true"}}},
      {"a second store replaces the first",
       {{"store_token", R"({"token":"first"})", "null"},
        {"store_token", R"({"token":"second \u00e9\ud83d\ude00"})", "null"},
        {"get_token", "{}", "\"second \xC3\xA9\xF0\x9F\x98\x80\""}}},
      {"an empty token counts as stored",
       {{"store_token", R"({"token":""})", "null"},
        {"get_token", "{}", R"("")"},
        {"is_authenticated", "{}", "true"}}},
      {"clear twice succeeds",
       {{"store_token", R"({"token":"abc"})", "null"},
        {"clear_token", "{}", "null"},
        {"clear_token", "{}", "null"},
        {"get_token", "{}", "null"},
        {"is_authenticated", "{}", "false"}}},
      {"the limit counts UTF-16 units and a refused token keeps the old one",
       {{"store_token", store_step_arguments(ascii_max), "null"},
        {"get_token", "{}", '"' + ascii_max + '"'},
        {"store_token", store_step_arguments(accented_max), "null"},
        {"store_token", store_step_arguments(emoji_max), "null"},
        {"store_token", store_step_arguments(ascii_max + "y"), too_long},
        {"store_token", store_step_arguments(accented_max + "y"), too_long},
        {"store_token", store_step_arguments(emoji_max + "y"), too_long},
        {"get_token", "{}", '"' + emoji_max + '"'}}},
  };
}

// The table is rebuilt for each story, and the context is given `store` so the token commands
// reach it and not a default.
void run_token_story(const Story& story, CredentialStore& store) {
  CaptureState state;
  CommandContext context{state, nullptr, nullptr, &store};
  const CommandTable table = program_commands();
  // Each story starts from a store with no token; if clearing fails, the story does not run.
  ASSERT_TRUE(clear_token(store)) << story.name;
  for (std::size_t i = 0; i < story.steps.size(); ++i) {
    const Step& step = story.steps[i];
    SCOPED_TRACE(std::string(story.name) + ", step " + std::to_string(i + 1) + ": " + step.command);
    auto result = dispatch(table, step.command, step.arguments, context);
    // Fails only when the table has no such command; the inner result then carries the command's
    // own success or rejection.
    ASSERT_TRUE(result.has_value());
    // A step expecting "!text" needs a rejection whose text equals "text". Any other expected
    // reply needs a success with exactly that text.
    if (step.reply.starts_with("!")) {
      ASSERT_FALSE(*result) << result->value();
      EXPECT_EQ(result->error(), step.reply.substr(1));
    } else {
      ASSERT_TRUE(*result) << result->error();
      EXPECT_EQ(**result, step.reply);
    }
  }
}

}  // namespace vantrel
