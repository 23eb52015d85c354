/*
 * Exercises X11KeyGrabs against a live X server: xdotool types keys, and the test counts what the
 * registered hotkeys emit to a FakeShell or pass to a handler. The fixture turns lock keys on
 * through xdotool and records each one, so that TearDown can press it again. emits_after clears
 * the shell's recorded calls, types the keys, then serves events for 300 ms before it reads the
 * calls. The tests cover exact modifier matching, Num Lock and Caps Lock, auto-repeat while keys
 * are held, a combination already grabbed by another client, and grabs released when their
 * X11KeyGrabs object is destroyed.
 */
#include "platform/linux/x11_key_grabs.h"

#include <gtest/gtest.h>

#include "desktop/hotkeys.h"
#include "support/display.h"
#include "support/fake_shell.h"
#include "support/foreign_grab.h"

namespace vantrel {
namespace {

using testing::ForeignGrab;
using testing::open_display;
using testing::run;
using testing::serve_for;
using testing::serve_until;
using namespace std::chrono_literals;

class X11KeyGrabsTest : public ::testing::Test {
 protected:
  void SetUp() override { VANTREL_NEED_DISPLAY(); }

  void TearDown() override {
    // Leave the locks off for whatever runs next on this server.
    for (const char* lock : locks_turned_on_) {
      // A lock key toggles, so one more press of each lock recorded by turn_on switches it back.
      run(std::string("xdotool key ") + lock);
    }
  }

  void turn_on(const char* lock) {
    ASSERT_EQ(run(std::string("xdotool key ") + lock), 0);
    // The lock is recorded only after the press succeeded, because ASSERT_EQ returns from turn_on
    // on failure; a failed press is therefore not pressed again in TearDown.
    locks_turned_on_.push_back(lock);
  }

  // The "capture-trigger" emits after `keys` were typed and late events served.
  std::vector<std::string> emits_after(FakeShell& shell, const std::string& keys) {
    // One shell serves several typings, so clearing first leaves only the emits caused by these
    // keys.
    shell.calls.clear();
    EXPECT_EQ(run("xdotool " + keys), 0) << keys;
    // The 300 ms of serving lets key events still queued on the server reach the grabs before the
    // calls are read.
    serve_for(300ms);
    return shell.calls;
  }

  std::vector<const char*> locks_turned_on_;
};

TEST_F(X11KeyGrabsTest, EachCombinationEmitsItsCaptureOncePerPress) {
  FakeShell shell;
  X11KeyGrabs grabs(gdk_display_get_default());
  ASSERT_TRUE(register_hotkeys(grabs, shell));

  struct Case {
    const char* keys;
    std::vector<std::string> emits;
  };
  // Typing the combination twice gives two emits, so each press counts once. Ctrl+S, Shift+S, an
  // extra Alt and a bare S emit nothing, so a match needs exactly Ctrl+Shift.
  const Case cases[] = {
      {"key ctrl+shift+s", {R"(emit capture-trigger "region")"}},
      {"key ctrl+shift+f", {R"(emit capture-trigger "fullscreen")"}},
      {"key ctrl+shift+w", {R"(emit capture-trigger "window")"}},
      {"key ctrl+shift+s ctrl+shift+s",
       {R"(emit capture-trigger "region")", R"(emit capture-trigger "region")"}},
      {"key ctrl+s", {}},
      {"key shift+s", {}},
      {"key ctrl+alt+shift+s", {}},
      {"key s", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emits_after(shell, c.keys), c.emits) << c.keys;
  }
}

TEST_F(X11KeyGrabsTest, LocksOnStillCount) {
  FakeShell shell;
  X11KeyGrabs grabs(gdk_display_get_default());
  ASSERT_TRUE(register_hotkeys(grabs, shell));

  // Num Lock adds its own modifier bit to every key event, yet the grab must still fire.
  turn_on("Num_Lock");
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+s"),
            std::vector<std::string>{R"(emit capture-trigger "region")"});
  // Num Lock is still on, so this press carries both lock bits at once.
  turn_on("Caps_Lock");
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+w"),
            std::vector<std::string>{R"(emit capture-trigger "window")"});
}

TEST_F(X11KeyGrabsTest, HoldingTheKeysEmitsOnce) {
  ASSERT_EQ(run("xset r on"), 0);
  // With these settings a 0.8 s hold yields many repeated presses before the key is released.
  ASSERT_EQ(run("xset r rate 100 50"), 0);  // repeats after 100 ms, 50 a second
  FakeShell shell;
  X11KeyGrabs grabs(gdk_display_get_default());
  int presses = 0;
  int releases = 0;
  // This handler counts the raw pressed and released states reported by X11KeyGrabs itself, before
  // register_hotkeys is involved.
  grabs.set_handler([&](const Shortcut&, ShortcutState state) {
    ++(state == ShortcutState::pressed ? presses : releases);
  });
  ASSERT_TRUE(grab_hotkey(grabs, *parse_accelerator("Ctrl+Shift+S"), "Ctrl+Shift+S"));
  ASSERT_EQ(run("xdotool keydown ctrl+shift+s sleep 0.8 keyup s keyup ctrl+shift"), 0);
  serve_for(300ms);
  // The server did repeat the press; otherwise this test would prove nothing.
  ASSERT_GT(presses, 3);
  // Repeats arrive as extra presses but not as extra releases, so only the final keyup counts as a
  // release.
  EXPECT_EQ(releases, 1);

  // The same grabs object now gets the hotkey handlers, and the same hold must produce a single
  // emit despite the repeats.
  ASSERT_TRUE(register_hotkeys(grabs, shell));
  ASSERT_EQ(run("xdotool keydown ctrl+shift+s sleep 0.8 keyup s keyup ctrl+shift"), 0);
  serve_for(300ms);
  EXPECT_EQ(shell.calls, std::vector<std::string>{R"(emit capture-trigger "region")"});
  // A fresh tap after the release emits again, so the suppression of repeats ends with the
  // release.
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+s"),
            std::vector<std::string>{R"(emit capture-trigger "region")"});
}

TEST_F(X11KeyGrabsTest, ACombinationHeldElsewhereStopsTheRest) {
  // Another X client holds plain Ctrl+Shift+F before registration begins.
  ForeignGrab foreign("f", ControlMask | ShiftMask);
  ASSERT_TRUE(foreign.held());
  FakeShell shell;
  X11KeyGrabs grabs(gdk_display_get_default());

  const std::expected<void, std::string> registered = register_hotkeys(grabs, shell);
  // Registration fails, and the error names the combination that another client holds.
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "HotKey already registered: Ctrl+Shift+F");

  // Ctrl+Shift+S was grabbed before the refusal and still emits, while Ctrl+Shift+W was never
  // grabbed and emits nothing.
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+s"),
            std::vector<std::string>{R"(emit capture-trigger "region")"});
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+w"), std::vector<std::string>{});
  // Only the plain variant is held elsewhere; the refused combination keeps none
  // of its other variants, so Num Lock does not make it ours and a third client
  // can still take it.
  turn_on("Num_Lock");
  EXPECT_EQ(emits_after(shell, "key ctrl+shift+f"), std::vector<std::string>{});
  ForeignGrab third("f", ControlMask | ShiftMask | Mod2Mask);
  ASSERT_TRUE(third.opened());
  EXPECT_TRUE(third.held());
}

TEST_F(X11KeyGrabsTest, GrabsEndWithTheirOwner) {
  FakeShell shell;
  {
    // The grabs object is destroyed at the end of this block, before any foreign client tries the
    // same keys.
    X11KeyGrabs grabs(gdk_display_get_default());
    ASSERT_TRUE(register_hotkeys(grabs, shell));
  }
  // The four variants are no lock, Caps Lock, Num Lock and both. Another client can take every one
  // of them only if the destructor released all of them.
  for (unsigned lock :
       {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    ForeignGrab foreign("s", ControlMask | ShiftMask | lock);
    ASSERT_TRUE(foreign.opened());
    EXPECT_TRUE(foreign.held()) << "lock variant " << lock;
  }
}

}  // namespace
}  // namespace vantrel
