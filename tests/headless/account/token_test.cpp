/*
 * Runs the token commands get_token, store_token, clear_token and is_authenticated against
 * MemoryCredentialStore: the shared stories, store failures, stored secrets that are not UTF-8,
 * and an entry written outside these functions.
 */
#include "account/token.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "memory_credential_store.h"
#include "token_stories.h"

namespace vantrel {
namespace {

TEST(Token, CommandsAgainstTheMemoryStore) {
  MemoryCredentialStore store;
  for (const Story& story : token_stories()) {
    run_token_story(story, store);
  }
}

TEST(Token, StoreFailuresNameTheOperationAndKeepTheToken) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store_token(store, "kept"));
  // While failure is set, every store operation fails with this text.
  store.failure = "Platform secure storage failure: The name is locked";
  const std::string cause = *store.failure;
  EXPECT_EQ(get_token(store).error(), "Failed to get token: " + cause);
  // Checking for a token fails with the reading's own text.
  EXPECT_EQ(is_authenticated(store).error(), "Failed to get token: " + cause);
  EXPECT_EQ(store_token(store, "new").error(), "Failed to store token: " + cause);
  EXPECT_EQ(clear_token(store).error(), "Failed to clear token: " + cause);
  store.failure.reset();
  // The token stored before the failures is still there, so the failed store and clear changed
  // nothing.
  EXPECT_EQ(get_token(store).value(), "kept");
}

TEST(Token, SecretsThatAreNotUtf8AreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"stray continuation byte", "ab\x80"},
      {"UTF-16 bytes", std::string("t\0o\0k\0", 6) + "\xFF\xFE"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"overlong slash", "\xC0\xAF"},
  };
  for (const auto& [name, secret] : cases) {
    MemoryCredentialStore store;
    // This is the service and account pair that get_token reads.
    store.put({"vantrel-desktop", "api-token"}, secret);
    EXPECT_EQ(get_token(store).error(), "Failed to get token: Data is not UTF-8 encoded") << name;
    EXPECT_EQ(is_authenticated(store).error(), "Failed to get token: Data is not UTF-8 encoded")
        << name;
  }
}

TEST(Token, AnEntryWrittenByAnotherProgramIsTheToken) {
  MemoryCredentialStore store;
  // The length is given explicitly, so the embedded NUL and the byte after it stay part of the
  // secret.
  store.put({"vantrel-desktop", "api-token"}, std::string("from elsewhere\0!", 16));
  store.put({"vantrel-desktop", "someone-else"}, "not ours");
  EXPECT_EQ(get_token(store).value(), std::string("from elsewhere\0!", 16));
  ASSERT_TRUE(clear_token(store));
  EXPECT_EQ(get_token(store).value(), std::nullopt);
  // Clearing removed only the token's entry; the other account's entry remains.
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace vantrel
