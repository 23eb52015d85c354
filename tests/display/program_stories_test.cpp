// User stories of the tray, the hotkeys, second launches and links, told against
// the real program inside the display harness, seen from outside: windows on
// screen, exit statuses and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/display.h"
#include "support/foreign_grab.h"
#include "support/process.h"
#include "support/tray_host.h"

namespace vantrel {
namespace {

using testing::ForeignGrab;
using testing::Lines;
using testing::open_display;
using testing::ProgramRun;
using testing::run;
using testing::serve_for;
using testing::serve_until;
using namespace std::chrono_literals;

// The program's windows now mapped on screen whose title is exactly `title`.
int shown_windows(const std::string& title) {
  gchar* out = nullptr;
  // The ^ and $ anchors make xdotool match the whole title, so "Vantrel" does not also count
  // "Vantrel Preferences".
  const std::string command = "xdotool search --onlyvisible --name '^" + title + "$'";
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr)) {
    // This is reached only when the command could not be spawned; no match at all gives empty
    // output and 0.
    return -1;
  }
  const std::string ids = out;
  g_free(out);
  // xdotool prints one window id per line, so the newline count is the number of matching windows.
  return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

std::string first_line_of(const std::string& command) {
  gchar* out = nullptr;
  // If the command cannot be spawned, out stays null and the result is an empty string. With no
  // newline, substr keeps the whole text.
  g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  return text.substr(0, text.find('\n'));
}

class ProgramStories : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_NEED_DISPLAY();
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no session bus";
    }
    folder_ = g_dir_make_tmp("stories-XXXXXX", nullptr);
    std::filesystem::create_directories(folder_ + "/config/vantreldesktop");
    std::filesystem::create_directories(folder_ + "/data");
    // The settings are written before the program starts, so that it reads them through
    // XDG_CONFIG_HOME from options(). The hotkeys are those typed in the tests, and the toolbar
    // starts hidden, which the tests check as zero shown windows.
    std::ofstream(folder_ + "/config/vantreldesktop/settings.json") << R"({
  "save_folder": null,
  "auto_copy_clipboard": true,
  "start_on_login": false,
  "show_toolbar_on_start": false,
  "hotkeys": {"region": "Ctrl+Shift+S", "fullscreen": "Ctrl+Shift+F", "active_window": "Ctrl+Shift+W"},
  "vantrel_url": "https://vantrel.example"
})";
    // The tray host gives the program's tray icon somewhere to embed; start waits for that
    // embedding.
    tray_host_ = std::make_unique<testing::TrayHost>();
    ASSERT_TRUE(tray_host_->started());
  }
  void TearDown() override {
    tray_host_.reset();
    // folder_ stays empty when SetUp skipped before creating it, and TearDown still runs in that
    // case.
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_);
    }
  }

  testing::RunOptions options() const {
    // Both the first and the second launches point at the same temporary config and data folders,
    // on the session bus.
    return {.environment = {{"XDG_CONFIG_HOME", folder_ + "/config"},
                            {"XDG_DATA_HOME", folder_ + "/data"}},
            .session_bus = true};
  }

  // Starts the program and waits until its toolbar window exists, hidden.
  std::unique_ptr<ProgramRun> start(const Lines& arguments = {}) {
    auto program =
        std::make_unique<ProgramRun>(VANTREL_PROGRAM, folder_, "program", arguments, options());
    // The wait is an EXPECT, so a program whose icon never embedded is still returned, and the
    // test goes on to fail later.
    EXPECT_TRUE(serve_until([&] { return !icon_window(*program).empty(); }, 20s))
        << "the tray icon never embedded";
    return program;
  }

  // The embedded tray icon: the program's window that carries XEmbed information.
  std::string icon_window(ProgramRun&) {
    gchar* out = nullptr;
    g_spawn_command_line_sync("xdotool search --classname vantrel-desktop", &out, nullptr, nullptr,
                              nullptr);
    std::istringstream ids(out != nullptr ? out : "");
    g_free(out);
    for (std::string id; std::getline(ids, id);) {
      // xprop prints hexadecimal values only when _XEMBED_INFO is set on the window, so this picks
      // the embedded icon out of the program's windows.
      if (first_line_of("xprop -id " + id + " _XEMBED_INFO").find("0x") != std::string::npos) {
        return id;
      }
    }
    return {};
  }

  void click_icon(ProgramRun& program, int button) {
    const std::string id = icon_window(program);
    ASSERT_FALSE(id.empty());
    // The pointer goes 8 pixels into the icon window; button 1 is the left click and button 3
    // opens the menu.
    ASSERT_EQ(run("xdotool mousemove --window " + id + " 8 8 click " + std::to_string(button)), 0);
  }

  std::unique_ptr<ProgramRun> second_launch(const Lines& arguments) {
    // Unlike start, this does not wait for a tray icon, because a second copy hands over to the
    // running one and ends.
    return std::make_unique<ProgramRun>(VANTREL_PROGRAM, folder_, "second", arguments, options());
  }

  std::string folder_;
  std::unique_ptr<testing::TrayHost> tray_host_;
};

TEST_F(ProgramStories, SecondLaunchShowsTheHiddenToolbarAndEnds) {
  std::unique_ptr<ProgramRun> program = start();
  EXPECT_EQ(shown_windows("Vantrel"), 0);

  std::unique_ptr<ProgramRun> second = second_launch({});
  EXPECT_EQ(second->exit_status(), 0);
  EXPECT_TRUE(serve_until([] { return shown_windows("Vantrel") == 1; }, 5s));
}

TEST_F(ProgramStories, LeftClickOnTheIconShowsTheToolbar) {
  std::unique_ptr<ProgramRun> program = start();
  EXPECT_EQ(shown_windows("Vantrel"), 0);
  click_icon(*program, 1);
  EXPECT_TRUE(serve_until([] { return shown_windows("Vantrel") == 1; }, 5s));
}

TEST_F(ProgramStories, PreferencesFromTheMenuThenALinkRaisesThem) {
  std::unique_ptr<ProgramRun> program = start();
  click_icon(*program, 3);
  // This gives the menu time to appear before keys are sent to it.
  serve_for(300ms);
  // From the bottom of the menu: "Quit Vantrel", then "Preferences".
  ASSERT_EQ(run("xdotool key Up Up Return"), 0);
  ASSERT_TRUE(serve_until([] { return shown_windows("Vantrel Preferences") == 1; }, 10s));

  const std::string preferences =
      first_line_of("xdotool search --onlyvisible --name '^Vantrel Preferences$'");
  // The preferences window is unmapped, and --sync waits until it is hidden, so only the link
  // launch can bring it back on screen.
  ASSERT_EQ(run("xdotool windowunmap --sync " + preferences), 0);
  ASSERT_EQ(shown_windows("Vantrel Preferences"), 0);

  std::unique_ptr<ProgramRun> second = second_launch({"vantrel://auth?code=1"});
  EXPECT_EQ(second->exit_status(), 0);
  EXPECT_TRUE(serve_until([] { return shown_windows("Vantrel Preferences") == 1; }, 5s));
}

TEST_F(ProgramStories, LinksThatAreNotUtf8LeaveTheProgramRunning) {
  std::unique_ptr<ProgramRun> program = start();
  for (const char* link : {"vantrel://auth?x=\xFF\xFE", "vantrel://auth?x=\xC3\x28"}) {
    std::unique_ptr<ProgramRun> second = second_launch({link});
    EXPECT_EQ(second->exit_status(), 0);
    serve_for(500ms);
    // ASSERT stops the loop at the first link that ended the running copy.
    ASSERT_FALSE(program->ended()) << "the running copy ended on " << link;
  }
  // The second launches still showed the toolbar, even though their links were refused.
  EXPECT_TRUE(serve_until([] { return shown_windows("Vantrel") == 1; }, 5s));
}

TEST_F(ProgramStories, StartUpAuthLinkBringsTheToolbarForward) {
  std::unique_ptr<ProgramRun> program = start({"vantrel://auth"});
  EXPECT_TRUE(serve_until([] { return shown_windows("Vantrel") == 1; }, 5s));
  EXPECT_EQ(shown_windows("Vantrel Preferences"), 0) << "links create nothing";
}

TEST_F(ProgramStories, HotkeyHeldElsewhereIsReportedAndStartUpGoesOn) {
  ForeignGrab foreign("f", ControlMask | ShiftMask);
  ASSERT_TRUE(foreign.held());
  std::unique_ptr<ProgramRun> program = start();
  // Exactly one line reaches standard error, and start returned after the tray icon embedded, so
  // start-up went on past the failure.
  EXPECT_EQ(program->err(),
            Lines{"Failed to register hotkeys: HotKey already registered: Ctrl+Shift+F"});
}

TEST_F(ProgramStories, QuitFromTheMenuEndsWithStatusZero) {
  std::unique_ptr<ProgramRun> program = start();
  click_icon(*program, 3);
  serve_for(300ms);
  // A single Up from the bottom selects "Quit Vantrel", where two selected Preferences.
  ASSERT_EQ(run("xdotool key Up Return"), 0);
  EXPECT_EQ(program->exit_status(), 0);
}

// A log-out, a service manager or Ctrl+C in a terminal ends the program as its Quit
// does, so the shutdown still hands the clipboard's picture to a clipboard manager.
TEST_F(ProgramStories, TerminateAndInterruptEndTheProgramAsQuitDoes) {
  // Each signal gets a freshly started program.
  for (const int signal : {SIGTERM, SIGINT}) {
    std::unique_ptr<ProgramRun> program = start();
    serve_for(300ms);
    program->stop(signal);
    // Status 0 means the program ended through its own shutdown rather than being killed by the
    // signal; strsignal names the signal in a failure message.
    EXPECT_EQ(program->exit_status(), 0) << strsignal(signal);
  }
}

}  // namespace
}  // namespace vantrel
