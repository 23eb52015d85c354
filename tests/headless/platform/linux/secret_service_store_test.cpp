// The Secret Service store against the real gnome-keyring of tools/with-display. These
// tests share the keyring's one token entry, so ctest runs them one at a time.
#include "platform/linux/secret_service_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "account/token.h"
#include "session.h"
#include "token_stories.h"

namespace vantrel {
namespace {

class SecretServiceStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!inside_test_session()) {
      GTEST_SKIP() << "needs the keyring of tools/with-display";
    }
    ASSERT_TRUE(clear_token(store_));
  }
  void TearDown() override {
    if (inside_test_session()) {
      EXPECT_TRUE(clear_token(store_));
    }
  }

  SecretServiceStore store_;
};

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return output;
  }
  char buffer[512];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, got);
  }
  pclose(pipe);
  return output;
}

// Items of the keyring with our two attributes, whoever wrote them.
int stored_items() {
  const std::string listing =
      run("secret-tool search --all service vantrel-desktop user api-token 2>&1");
  int items = 0;
  for (std::size_t at = listing.find("label = "); at != std::string::npos;
       at = listing.find("label = ", at + 1)) {
    ++items;
  }
  return items;
}

void store_with_secret_tool(const std::string& printf_bytes) {
  ASSERT_EQ(std::system(("printf '" + printf_bytes +
                         "' | secret-tool store --label=elsewhere service vantrel-desktop user "
                         "api-token")
                            .c_str()),
            0);
}

TEST_F(SecretServiceStoreTest, TokenCommands) {
  for (const Story& story : token_stories()) {
    run_token_story(story, store_);
  }
}

TEST_F(SecretServiceStoreTest, StoringAgainReplacesTheOneItem) {
  ASSERT_TRUE(store_token(store_, "one"));
  ASSERT_TRUE(store_token(store_, "two"));
  EXPECT_EQ(stored_items(), 1);
  EXPECT_EQ(get_token(store_).value(), "two");
  // The secret is in the keyring, readable by the desktop's own tools.
  EXPECT_EQ(run("secret-tool lookup service vantrel-desktop user api-token"), "two");
}

TEST_F(SecretServiceStoreTest, AnItemWrittenByAnotherProgramIsReadReplacedAndCleared) {
  store_with_secret_tool("from the desktop");
  EXPECT_EQ(get_token(store_).value(), "from the desktop");
  ASSERT_TRUE(store_token(store_, "ours"));
  EXPECT_EQ(stored_items(), 1);
  EXPECT_EQ(get_token(store_).value(), "ours");
  store_with_secret_tool("again");
  ASSERT_TRUE(clear_token(store_));
  EXPECT_EQ(stored_items(), 0);
  EXPECT_EQ(get_token(store_).value(), std::nullopt);
}

TEST_F(SecretServiceStoreTest, ASecretThatIsNotUtf8IsRefused) {
  store_with_secret_tool("\\377\\376t\\000");
  EXPECT_EQ(get_token(store_).error(), "Failed to get token: Data is not UTF-8 encoded");
  EXPECT_EQ(is_authenticated(store_).error(), "Failed to get token: Data is not UTF-8 encoded");
}

// Each token operation's text, one a line, from a fresh store in this process.
std::string operation_texts() {
  SecretServiceStore store;
  std::string texts;
  texts += get_token(store).error() + "\n";
  texts += store_token(store, "secret-never-shown").error() + "\n";
  texts += clear_token(store).error() + "\n";
  texts += is_authenticated(store).error() + "\n";
  return texts;
}

// GLib keeps one session bus connection per process, so each of these runs in a
// child of its own (a gtest death test, which re-executes the test binary).
// A new folder in the session's temporary home, which tools/with-display removes.
std::filesystem::path session_folder(const std::string& name) {
  std::string pattern = std::string(std::getenv("HOME")) + "/" + name + ".XXXXXX";
  return mkdtemp(pattern.data());
}

// `prepare` sets up the child's environment and gives a process to stop at the end.
void expect_unreachable_in_child(pid_t (*prepare)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const pid_t helper = prepare();
        const std::string texts = operation_texts();
        if (helper > 0) {
          kill(helper, SIGTERM);
        }
        std::fputs(texts.c_str(), stderr);
        const bool leaked = texts.find("secret-never-shown") != std::string::npos;
        std::_Exit(leaked ? 2 : 0);
      },
      testing::ExitedWithCode(0),
      "Failed to get token: Couldn't access platform secure storage: [^\n]+\n"
      "Failed to store token: Couldn't access platform secure storage: [^\n]+\n"
      "Failed to clear token: Couldn't access platform secure storage: [^\n]+\n"
      "Failed to get token: Couldn't access platform secure storage: [^\n]+\n");
}

// A bus of our own in a new folder of the session's home, with nothing on it yet;
// the child's GLib is pointed at it. Gives the folder and the bus daemon's process.
std::pair<std::filesystem::path, pid_t> private_bus(const std::string& name) {
  const std::filesystem::path dir = session_folder(name);
  std::ofstream(dir / "bus.conf")
      << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
      << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
         "<allow receive_sender=\"*\"/>"
         "<allow own=\"*\"/></policy></busconfig>";
  const std::filesystem::path started_file = dir / "started";
  std::system(("dbus-daemon --fork --config-file=" + (dir / "bus.conf").string() +
               " --print-address=1 --print-pid=1 </dev/null >" + started_file.string() +
               " 2>/dev/null")
                  .c_str());
  std::ifstream started_stream(started_file);
  const std::string started((std::istreambuf_iterator<char>(started_stream)), {});
  const std::size_t line = started.find('\n');
  setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, line).c_str(), 1);
  return {dir, std::stoi(started.substr(line + 1))};
}

// A keyring daemon of its own on a private bus, its files in a home of its own; it
// ends with the bus. `start` is the shell command that starts it.
pid_t private_keyring(const std::string& start) {
  const auto [dir, bus] = private_bus("keyring");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "home" / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directory(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  // The daemon answers on the bus a moment after the command returns.
  std::system((start +
               " >/dev/null 2>&1; for i in $(seq 100); do dbus-send --session --print-reply "
               "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true "
               "&& break; sleep 0.05; done")
                  .c_str());
  return bus;
}

// One operation's outcome as a line: its error text, or what it answered.
template <typename Value>
std::string outcome(const std::expected<Value, std::string>& result) {
  if (!result) {
    return result.error() + "\n";
  }
  if constexpr (std::is_same_v<Value, bool>) {
    return *result ? "true\n" : "false\n";
  } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
    return *result ? "a token\n" : "no token\n";
  } else {
    return "done\n";
  }
}

// The whole token story of a signed-in user whose keyring is then locked: a token
// is stored, the login collection locked, and every operation tried.
std::string locked_keyring_texts() {
  SecretServiceStore store;
  std::string texts;
  if (auto stored = store_token(store, "signed-in"); !stored) {
    return "storing failed: " + stored.error() + "\n";
  }
  std::system(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null");
  texts += outcome(get_token(store));
  texts += outcome(is_authenticated(store));
  texts += outcome(clear_token(store));
  texts += outcome(store_token(store, "secret-never-shown"));
  return texts;
}

// A keyring without a default collection (no login keyring was ever made).
std::string missing_collection_texts() {
  SecretServiceStore store;
  std::string texts;
  texts += outcome(get_token(store));
  texts += outcome(is_authenticated(store));
  texts += outcome(clear_token(store));
  return texts;
}

// The prompter that would offer to unlock is started by the bus; on a private bus
// without services none comes up, as when the user dismisses it.
void expect_in_private_keyring(const std::string& start, std::string (*texts)(),
                               const std::string& expected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const pid_t bus = private_keyring(start);
        const std::string told = texts();
        kill(bus, SIGTERM);
        std::fputs(told.c_str(), stderr);
        const bool leaked = told.find("secret-never-shown") != std::string::npos ||
                            told.find("signed-in") != std::string::npos;
        std::_Exit(leaked ? 2 : 0);
      },
      testing::ExitedWithCode(0), expected);
}

TEST(SecretServiceStoreUnavailable, ALockedKeyringIsAFailureNotASignOut) {
  if (!inside_test_session()) {
    GTEST_SKIP() << "needs the session of tools/with-display";
  }
  expect_in_private_keyring(
      "printf pw | gnome-keyring-daemon --unlock --components=secrets", locked_keyring_texts,
      "^Failed to get token: Couldn't access platform secure storage: the keyring is locked\n"
      "Failed to get token: Couldn't access platform secure storage: the keyring is locked\n"
      "Failed to clear token: Couldn't access platform secure storage: the keyring is locked\n"
      "Failed to store token: Couldn't access platform secure storage: [^\n]+\n$");
}

TEST(SecretServiceStoreUnavailable, AKeyringWithoutADefaultCollectionIsAFailure) {
  if (!inside_test_session()) {
    GTEST_SKIP() << "needs the session of tools/with-display";
  }
  expect_in_private_keyring(
      "gnome-keyring-daemon --start --components=secrets", missing_collection_texts,
      "^Failed to get token: Couldn't access platform secure storage: the keyring has no default "
      "collection\n"
      "Failed to get token: Couldn't access platform secure storage: the keyring has no default "
      "collection\n"
      "done\n$");
}

TEST(SecretServiceStoreUnreachable, NoSessionBus) {
  if (!inside_test_session()) {
    GTEST_SKIP() << "needs the session of tools/with-display";
  }
  expect_unreachable_in_child([] {
    // Without an address or a display GLib has no bus to find or start.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", session_folder("no-bus").c_str(), 1);
    return pid_t{0};
  });
}

TEST(SecretServiceStoreUnreachable, ABusWithoutASecretService) {
  if (!inside_test_session()) {
    GTEST_SKIP() << "needs the session of tools/with-display";
  }
  expect_unreachable_in_child([] {
    // A bus of our own that can start no services.
    return private_bus("bare-bus").second;
  });
}

}  // namespace
}  // namespace vantrel
