/*
 * Launches the handler host as child processes under an X display and a session bus, and checks
 * what each run prints. The first launch prints a fixed sequence of lines when a second launch
 * hands over to it. HostRun spawns one run, writing its standard output and error to files in a
 * per-test temporary folder. The test polls those files while serving its own event loop. The
 * HostRun destructor forces the child to exit and waits for it. Other cases cover launches with no
 * session bus, a link given at start-up, and a hotkey already grabbed by another client.
 */
#include "shell/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/display.h"
#include "shell/foreign_grab.h"

namespace vantrel {
namespace {

using testing::ForeignGrab;
using testing::open_display;
using testing::run;
using testing::serve_for;
using testing::serve_until;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Reads the file afresh on every call, so callers see whatever the host has written so far. A file
// not yet created gives no lines.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  Lines lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

struct HostOptions {
  const char* windows = nullptr;  // besides the toolbar
  // False points the host at a bus socket path inside the folder where nothing listens.
  bool session_bus = true;
};

// One run of the handler host, its standard output and error kept in files.
class HostRun {
 public:
  HostRun(const std::string& folder, const std::string& name, const Lines& arguments,
          HostOptions options = {})
      : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_set_stdout_file_path(launcher, out_.c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, err_.c_str());
    if (options.windows != nullptr) {
      g_subprocess_launcher_setenv(launcher, "HOST_WINDOWS", options.windows, TRUE);
    }
    if (!options.session_bus) {
      // Unset, GLib would start a bus of its own for the display.
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS",
                                   ("unix:path=" + folder + "/no-bus").c_str(), TRUE);
    }
    // Keeps the accessibility bridge from starting in the child.
    g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
    // argv starts with the host's path from a build definition and must end with nullptr for
    // spawnv.
    std::vector<const char*> argv = {VANTREL_HANDLER_HOST};
    for (const std::string& argument : arguments) {
      argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    // A failed spawn leaves process_ null, which started() reports and the destructor skips.
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
  }
  ~HostRun() {
    if (process_ != nullptr) {
      // The forced exit is followed by waiting until the identifier is gone, so the child has been
      // reaped before the object is released.
      g_subprocess_force_exit(process_);
      serve_until([this] { return ended(); });
      g_object_unref(process_);
    }
  }

  bool started() const { return process_ != nullptr; }
  Lines out() const { return lines_of(out_); }
  Lines err() const { return lines_of(err_); }
  bool printed(const std::string& line) const {
    const Lines lines = out();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool wait_for(const std::string& line) {
    // Gives up after ten seconds, so a host that never prints the line fails the test instead of
    // hanging it.
    return serve_until([&] { return printed(line); }, 10s);
  }
  bool ended() {
    // Polling keeps the test's own loop free for the host's traffic.
    return g_subprocess_get_identifier(process_) == nullptr;
  }
  // The exit status, once the run ended within the guard against a hang.
  std::optional<int> exit_status() {
    if (!serve_until([this] { return ended(); }, 10s)) {
      return std::nullopt;
    }
    // Returns at once because the run has already ended; it is needed before the exit status can
    // be read.
    g_subprocess_wait(process_, nullptr, nullptr);
    return g_subprocess_get_exit_status(process_);
  }

 private:
  std::string out_;
  std::string err_;
  GSubprocess* process_ = nullptr;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!open_display() || g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no X display or session bus";
    }
    // Each test gets its own folder for the output files and the no-bus path; TearDown removes it.
    folder_ = g_dir_make_tmp("instance-XXXXXX", nullptr);
  }
  void TearDown() override {
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_);
    }
  }
  std::string folder_;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverAndEndsWithoutAWindow) {
  HostRun first(folder_, "first", {});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for("ready"));

  HostRun second(folder_, "second", {"--any", "argument"});
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_EQ(second.out(), Lines{}) << "the second launch set nothing up";
  EXPECT_TRUE(first.wait_for("focus toolbar"));
  // The hand-over makes the first run show and focus its toolbar, and the second run's arguments
  // add no other line.
  EXPECT_EQ(first.out(), (Lines{"ready", "show toolbar", "focus toolbar"}));
}

TEST_F(SingleInstanceTest, SecondLaunchLinkRaisesOpenPreferences) {
  HostRun first(folder_, "first", {}, {.windows = "settings"});
  ASSERT_TRUE(first.wait_for("ready"));

  HostRun second(folder_, "second", {"vantrel://auth"});
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_TRUE(first.wait_for("focus settings"));
  // The link is emitted before the already-open settings window is shown and focused.
  EXPECT_EQ(first.out(), (Lines{"ready", "show toolbar", "focus toolbar",
                                R"(emit deep-link://new-url ["vantrel://auth"])", "show settings",
                                "focus settings"}));
}

TEST_F(SingleInstanceTest, WithoutASessionBusEveryLaunchRunsOnItsOwn) {
  HostRun first(folder_, "first", {}, {.session_bus = false});
  ASSERT_TRUE(first.wait_for("ready"));
  HostRun second(folder_, "second", {}, {.session_bus = false});
  EXPECT_TRUE(second.wait_for("ready"));
  // A short wait gives any stray hand-over time to reach the first run before its output is
  // checked.
  serve_for(200ms);
  EXPECT_EQ(first.out(), Lines{"ready"});
}

TEST_F(SingleInstanceTest, StartUpLinkIsAnnouncedOnceTheListenerExists) {
  HostRun first(folder_, "first", {"vantrel:auth"});
  EXPECT_TRUE(first.wait_for("focus toolbar"));
  // Unlike a link from a second launch, a start-up link is emitted right after ready and before
  // the toolbar is shown.
  EXPECT_EQ(first.out(), (Lines{"ready", R"(emit deep-link://new-url ["vantrel:auth"])",
                                "show toolbar", "focus toolbar"}));
}

TEST_F(SingleInstanceTest, HotkeyHeldElsewhereIsOneLineOnStandardError) {
  // Holds Ctrl+Shift+F from another client, so the host's own grab of it fails.
  ForeignGrab foreign("f", ControlMask | ShiftMask);
  ASSERT_TRUE(foreign.held());
  HostRun first(folder_, "first", {});
  ASSERT_TRUE(first.wait_for("ready"));
  EXPECT_EQ(first.err(),
            Lines{"Failed to register hotkeys: HotKey already registered: Ctrl+Shift+F"});

  // Presses two other hotkeys after the failed grab. Only the region capture trigger is expected
  // to appear in the output.
  ASSERT_EQ(run("xdotool key ctrl+shift+w ctrl+shift+s"), 0);
  EXPECT_TRUE(first.wait_for(R"(emit capture-trigger "region")"));
  serve_for(200ms);
  EXPECT_EQ(first.out(), (Lines{"ready", R"(emit capture-trigger "region")"}));
}

}  // namespace
}  // namespace vantrel
