/*
 * Starts copies of the VANTREL_HANDLER_HOST program in a temporary folder and compares the lines
 * each copy prints on standard output and standard error. A first copy prints "ready", then the
 * show, focus and emit actions that later launches hand over to it. A second launch on the same
 * session bus ends with status 0 and prints nothing. Without a session bus, each copy runs on its
 * own. A hotkey held by another client gives one line on standard error, while the other hotkeys
 * keep working.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/display.h"
#include "support/foreign_grab.h"
#include "support/process.h"

namespace vantrel {
namespace {

using testing::ForeignGrab;
using testing::open_display;
using testing::run;
using testing::serve_for;
using testing::serve_until;
using namespace std::chrono_literals;
using testing::Lines;
using testing::ProgramRun;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_NEED_DISPLAY();
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no session bus";
    }
    folder_ = g_dir_make_tmp("instance-XXXXXX", nullptr);
  }
  void TearDown() override {
    // folder_ stays empty when SetUp skipped before creating it.
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_);
    }
  }
  std::string folder_;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverAndEndsWithoutAWindow) {
  ProgramRun first(VANTREL_HANDLER_HOST, folder_, "first", {});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for("ready"));

  // Arbitrary arguments still hand over only a show and focus of the toolbar.
  ProgramRun second(VANTREL_HANDLER_HOST, folder_, "second", {"--any", "argument"});
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_EQ(second.out(), Lines{}) << "the second launch set nothing up";
  EXPECT_TRUE(first.wait_for("focus toolbar"));
  // The order matters: "ready" first, then the show of the toolbar, then its focus.
  EXPECT_EQ(first.out(), (Lines{"ready", "show toolbar", "focus toolbar"}));
}

TEST_F(SingleInstanceTest, SecondLaunchLinkRaisesOpenPreferences) {
  ProgramRun first(VANTREL_HANDLER_HOST, folder_, "first", {},
                   {.environment = {{"HOST_WINDOWS", "settings"}}});
  ASSERT_TRUE(first.wait_for("ready"));

  ProgramRun second(VANTREL_HANDLER_HOST, folder_, "second", {"vantrel://auth"});
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_TRUE(first.wait_for("focus settings"));
  // The link is emitted after the toolbar is focused, and then the settings window is shown and
  // focused.
  EXPECT_EQ(first.out(), (Lines{"ready", "show toolbar", "focus toolbar",
                                R"(emit deep-link://new-url ["vantrel://auth"])", "show settings",
                                "focus settings"}));
}

TEST_F(SingleInstanceTest, WithoutASessionBusEveryLaunchRunsOnItsOwn) {
  ProgramRun first(VANTREL_HANDLER_HOST, folder_, "first", {},
                   {.environment = {}, .session_bus = false});
  ASSERT_TRUE(first.wait_for("ready"));
  ProgramRun second(VANTREL_HANDLER_HOST, folder_, "second", {},
                    {.environment = {}, .session_bus = false});
  // The second copy comes up by itself instead of handing over.
  EXPECT_TRUE(second.wait_for("ready"));
  serve_for(200ms);
  // After 200 ms the first copy has printed nothing beyond "ready", so nothing reached it.
  EXPECT_EQ(first.out(), Lines{"ready"});
}

TEST_F(SingleInstanceTest, StartUpLinkIsAnnouncedOnceTheListenerExists) {
  ProgramRun first(VANTREL_HANDLER_HOST, folder_, "first", {"vantrel:auth"});
  EXPECT_TRUE(first.wait_for("focus toolbar"));
  // The start-up link is emitted after "ready" and before the toolbar is shown.
  EXPECT_EQ(first.out(), (Lines{"ready", R"(emit deep-link://new-url ["vantrel:auth"])",
                                "show toolbar", "focus toolbar"}));
}

TEST_F(SingleInstanceTest, HotkeyHeldElsewhereIsOneLineOnStandardError) {
  ForeignGrab foreign("f", ControlMask | ShiftMask);
  ASSERT_TRUE(foreign.held());
  ProgramRun first(VANTREL_HANDLER_HOST, folder_, "first", {});
  ASSERT_TRUE(first.wait_for("ready"));
  EXPECT_EQ(first.err(),
            Lines{"Failed to register hotkeys: HotKey already registered: Ctrl+Shift+F"});

  // Ctrl+Shift+W was never grabbed after the refusal of Ctrl+Shift+F, so only the region capture
  // is emitted.
  ASSERT_EQ(run("xdotool key ctrl+shift+w ctrl+shift+s"), 0);
  EXPECT_TRUE(first.wait_for(R"(emit capture-trigger "region")"));
  serve_for(200ms);
  EXPECT_EQ(first.out(), (Lines{"ready", R"(emit capture-trigger "region")"}));
}

}  // namespace
}  // namespace vantrel
