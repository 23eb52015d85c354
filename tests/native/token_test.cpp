/*
 * Drives the token commands through the program's own command table against a credential store,
 * checking each step's reply or rejection in order. The stories run against an in-memory store
 * and, inside a test session, the desktop Secret Service. Each story starts from a cleared token,
 * so the stories sharing one store do not see each other's state. The remaining tests use the
 * in-memory store's failure field and direct put calls. They check the error texts, that a failing
 * store keeps the old token, that stored bytes which are not UTF-8 are refused on reading, and
 * that only the token's own entry is read or cleared.
 */
#include "token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/capture_state.h"
#include "app/program_commands.h"
#include "memory_credential_store.h"
#include "platform/secret_service_store.h"
#include "session.h"

namespace vantrel {
namespace {

// A command sent to the real table and the reply it must give; a reply starting
// with "!" is a rejection with exactly the rest as its text.
struct Step {
  std::string command;
  std::string arguments;
  // The JSON text of a success, such as "null" for a command with no value, or "!" followed by the
  // rejection text.
  std::string reply;
};

struct Story {
  const char* name;
  std::vector<Step> steps;
};

std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += unit;
  return text;
}

// Builds the argument object for store_token by splicing the token in raw. The token must
// therefore need no JSON escaping, which holds for the repeated strings used here.
std::string store_step_arguments(const std::string& token) {
  return R"({"token":")" + token + R"("})";
}

// The one rejection every over-long store below must give, whichever kind of character pushed the
// token past the limit.
const std::string too_long =
    "!Failed to store token: Attribute 'password encoded as UTF-16' is longer than platform "
    "limit of 2560 chars";

std::vector<Story> stories() {
  // 1,280 UTF-16 units: plain letters, letters that take two UTF-8 bytes but one
  // unit, and characters beyond U+FFFF that take two units each.
  const std::string ascii_max = repeated("x", 1280);
  const std::string accented_max = repeated("\xC3\xA9", 1280);
  const std::string emoji_max = repeated("\xF0\x9F\x98\x80", 640);
  // Each "+ y" adds one unit to a token that already has 1,280 units, so each of those stores is
  // refused. The final get then returns the emoji token, the last one accepted.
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

// Runs one story's steps in order through dispatch, with a fresh CaptureState. The store is shared
// across stories, so it is cleared first. The story name, step number and command go into the
// trace, so a failure names its step.
void run_story(const Story& story, CredentialStore& store) {
  CaptureState state;
  CommandContext context{state, nullptr, nullptr, &store};
  const CommandTable table = program_commands();
  ASSERT_TRUE(clear_token(store)) << story.name;
  for (std::size_t i = 0; i < story.steps.size(); ++i) {
    const Step& step = story.steps[i];
    SCOPED_TRACE(std::string(story.name) + ", step " + std::to_string(i + 1) + ": " + step.command);
    auto result = dispatch(table, step.command, step.arguments, context);
    // An empty outer result would mean the command is not in the table. A present one holds either
    // the reply or the rejection.
    ASSERT_TRUE(result.has_value());
    if (step.reply.starts_with("!")) {
      ASSERT_FALSE(*result) << result->value();
      EXPECT_EQ(result->error(), step.reply.substr(1));
    } else {
      ASSERT_TRUE(*result) << result->error();
      // **result is the reply text itself, compared with the step's expected JSON text.
      EXPECT_EQ(**result, step.reply);
    }
  }
}

// The same stories against the in-memory store and the desktop's Secret Service.
class TokenStories : public testing::TestWithParam<std::string> {};

TEST_P(TokenStories, CommandsAgainstTheStore) {
  std::unique_ptr<CredentialStore> store;
  if (GetParam() == "memory") {
    store = std::make_unique<MemoryCredentialStore>();
  } else {
    // Secret Service stories need the keyring of a test session. Elsewhere they are skipped rather
    // than failed.
    if (!inside_test_session())
      GTEST_SKIP() << "needs the keyring of tools/with-display";
    store = std::make_unique<SecretServiceStore>();
  }
  for (const Story& story : stories())
    run_story(story, *store);
  // Leaves the shared store without a token after the last story.
  EXPECT_TRUE(clear_token(*store));
}

// The parameter string becomes the test name suffix, so the runs show as .../memory and
// .../secret_service.
INSTANTIATE_TEST_SUITE_P(Stores, TokenStories, testing::Values("memory", "secret_service"),
                         [](const auto& info) { return info.param; });

TEST(Token, StoreFailuresNameTheOperationAndKeepTheToken) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store_token(store, "kept"));
  // While failure is set, each command fails with this cause, behind a prefix naming its own
  // operation.
  store.failure = "Platform secure storage failure: The name is locked";
  const std::string cause = *store.failure;
  EXPECT_EQ(get_token(store).error(), "Failed to get token: " + cause);
  // Checking for a token fails with the reading's own text.
  EXPECT_EQ(is_authenticated(store).error(), "Failed to get token: " + cause);
  EXPECT_EQ(store_token(store, "new").error(), "Failed to store token: " + cause);
  EXPECT_EQ(clear_token(store).error(), "Failed to clear token: " + cause);
  // With the failure cleared, the token is still "kept", so the refused store and the refused
  // clear changed nothing.
  store.failure.reset();
  EXPECT_EQ(get_token(store).value(), "kept");
}

TEST(Token, SecretsThatAreNotUtf8AreRefused) {
  // Each secret is put straight into the store under the token's service and account, bypassing
  // store_token, so only the UTF-8 check on reading is exercised.
  const std::pair<const char*, std::string> cases[] = {
      {"stray continuation byte", "ab\x80"},
      {"UTF-16 bytes", std::string("t\0o\0k\0", 6) + "\xFF\xFE"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"overlong slash", "\xC0\xAF"},
  };
  for (const auto& [name, secret] : cases) {
    MemoryCredentialStore store;
    store.put({"vantrel-desktop", "api-token"}, secret);
    EXPECT_EQ(get_token(store).error(), "Failed to get token: Data is not UTF-8 encoded") << name;
    EXPECT_EQ(is_authenticated(store).error(), "Failed to get token: Data is not UTF-8 encoded")
        << name;
  }
}

TEST(Token, AnEntryWrittenByAnotherProgramIsTheToken) {
  MemoryCredentialStore store;
  // The value is 16 bytes with an embedded NUL. The explicit length keeps the byte after the NUL,
  // and get_token must return all 16 unchanged.
  store.put({"vantrel-desktop", "api-token"}, std::string("from elsewhere\0!", 16));
  store.put({"vantrel-desktop", "someone-else"}, "not ours");
  EXPECT_EQ(get_token(store).value(), std::string("from elsewhere\0!", 16));
  ASSERT_TRUE(clear_token(store));
  EXPECT_EQ(get_token(store).value(), std::nullopt);
  // Clearing removed only the api-token entry and left the other account's entry under the same
  // service.
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace vantrel
