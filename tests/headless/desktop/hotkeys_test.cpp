/*
 * Tests the hotkey layer against fakes: parse_accelerator turns accelerator text into a Shortcut
 * or an error text, and parse_capture_shortcuts yields the three capture combinations.
 * on_capture_shortcut turns a fired shortcut into a capture-trigger emit on a FakeShell.
 * is_new_key_state filters key repeats through a HeldShortcuts value. register_hotkeys grabs
 * through a KeyGrabber, here RecordingGrabber, which refuses listed key and lock pairs and records
 * every grab it grants, so the order of grabs and the handler it installs can be checked.
 */
#include "desktop/hotkeys.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace vantrel {
namespace {

using Calls = std::vector<std::string>;

// Builds the Control+Shift shortcut for a key, with the key stored exactly as passed; the parse
// cases expect an upper-case letter even for a lower-case input.
Shortcut ctrl_shift(char key) {
  return {{.control = true, .shift = true}, key};
}

TEST(Hotkeys, AcceleratorTexts) {
  struct Case {
    const char* text;
    std::expected<Shortcut, std::string> parsed;
  };
  // From the cases: modifiers may come in any order, "Control" is accepted like "Ctrl", and a
  // lower-case letter parses to upper case. A missing key gives "no key", a named key such as
  // Space is unknown, and "++" leaves an empty modifier segment. Every error text quotes the whole
  // input.
  const Case cases[] = {
      {"Ctrl+Shift+S", ctrl_shift('S')},
      {"Control+Shift+s", ctrl_shift('S')},
      {"Shift+Ctrl+S", ctrl_shift('S')},
      {"Alt+Super+7", Shortcut{{.alt = true, .super = true}, '7'}},
      {"W", Shortcut{{}, 'W'}},
      {"Ctrl+Shift+", std::unexpected("Failed to parse accelerator \"Ctrl+Shift+\": no key")},
      {"", std::unexpected("Failed to parse accelerator \"\": no key")},
      {"Ctrl+Shift+Space",
       std::unexpected("Failed to parse accelerator \"Ctrl+Shift+Space\": unknown key \"Space\"")},
      {"Hyper+S", std::unexpected("Failed to parse accelerator \"Hyper+S\": unknown modifier "
                                  "\"Hyper\"")},
      {"Ctrl++S",
       std::unexpected("Failed to parse accelerator \"Ctrl++S\": unknown modifier \"\"")},
  };
  for (const Case& c : cases) {
    // Two std::expected values are equal only if both hold equal values or both hold equal errors,
    // so each error text must match exactly.
    EXPECT_EQ(parse_accelerator(c.text), c.parsed) << c.text;
  }
}

TEST(Hotkeys, TheThreeFixedCombinationsInOrder) {
  const std::expected<std::vector<CaptureShortcut>, std::string> shortcuts =
      parse_capture_shortcuts();
  ASSERT_TRUE(shortcuts) << shortcuts.error();
  // Vector equality is element by element, so the order region, fullscreen, window is part of what
  // is checked.
  EXPECT_EQ(*shortcuts, (std::vector<CaptureShortcut>{{ctrl_shift('S'), "region"},
                                                      {ctrl_shift('F'), "fullscreen"},
                                                      {ctrl_shift('W'), "window"}}));
}

TEST(Hotkeys, PressesEmitTheirCaptureAndReleasesNothing) {
  const std::expected<std::vector<CaptureShortcut>, std::string> handler_copies =
      parse_capture_shortcuts();
  ASSERT_TRUE(handler_copies);
  struct Case {
    Shortcut fired;
    ShortcutState state;
    Calls calls;
  };
  // A release of a known combination and a press of the unregistered Ctrl+Shift+X must both leave
  // the shell untouched.
  const Case cases[] = {
      {ctrl_shift('S'), ShortcutState::pressed, {R"(emit capture-trigger "region")"}},
      {ctrl_shift('F'), ShortcutState::pressed, {R"(emit capture-trigger "fullscreen")"}},
      {ctrl_shift('W'), ShortcutState::pressed, {R"(emit capture-trigger "window")"}},
      {ctrl_shift('S'), ShortcutState::released, {}},
      {ctrl_shift('F'), ShortcutState::released, {}},
      {ctrl_shift('W'), ShortcutState::released, {}},
      {ctrl_shift('X'), ShortcutState::pressed, {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    on_capture_shortcut(shell, *handler_copies, c.fired, c.state);
    EXPECT_EQ(shell.calls, c.calls)
        << c.fired.key << (c.state == ShortcutState::pressed ? " press" : " release");
  }
}

TEST(Hotkeys, FailedEmitIsDropped) {
  FakeShell shell;
  // The emit is made to fail; exactly one recorded call shows it was tried once, with no retry and
  // no other call after the failure.
  shell.failing = {R"(emit capture-trigger "region")"};
  on_capture_shortcut(shell, *parse_capture_shortcuts(), ctrl_shift('S'), ShortcutState::pressed);
  EXPECT_EQ(shell.calls.size(), 1u);
}

TEST(Hotkeys, HoldingACombinationCountsOnePress) {
  using enum ShortcutState;
  const Shortcut s = ctrl_shift('S');
  const Shortcut f = ctrl_shift('F');
  struct Step {
    Shortcut shortcut;
    ShortcutState state;
    bool passes;
  };
  // Each shortcut is tracked on its own. The first press of S passes and marks it held, and
  // repeats are refused until a release. F may pass while S is held. The first release passes and
  // clears the mark, so a second release, or a release never pressed, is refused.
  const Step steps[] = {
      {s, pressed, true},   {s, pressed, false},  {s, pressed, false},  // repeats while held
      {f, pressed, true},                                               // another key meanwhile
      {s, released, true},  {s, released, false},                       // a stray second release
      {s, pressed, true},  // the next hold counts again
      {f, pressed, false},  {f, released, true},  {s, released, true},
      {f, released, false},  // a release never pressed
  };
  HeldShortcuts held;
  int number = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(is_new_key_state(held, step.shortcut, step.state), step.passes) << "step " << number;
    ++number;
  }
  // After the trace every passing press has a matching passing release, so nothing may stay held.
  EXPECT_TRUE(held.held.empty());
}

// A desktop that grants every grab but the refusals it is given, keeping what it holds.
class RecordingGrabber : public KeyGrabber {
 public:
  // A grab of this key under exactly these lock keys is refused with this value; the modifiers of
  // the shortcut are not compared.
  struct Refusal {
    char key;
    LockKeys locks;
    GrabRefusal refusal;
  };
  std::vector<Refusal> refusals;
  // Key and lock pairs currently granted, in grab order; release removes every equal pair.
  std::vector<std::pair<char, LockKeys>> held;
  // Kept so the test can fire shortcuts the way the desktop would.
  Handler handler;

  void set_handler(Handler next) override { handler = std::move(next); }
  std::expected<void, GrabRefusal> grab(const Shortcut& shortcut, LockKeys locks) override {
    // The first matching refusal is returned, and a refused grab is not added to held.
    for (const Refusal& r : refusals) {
      if (r.key == shortcut.key && r.locks == locks) {
        return std::unexpected(r.refusal);
      }
    }
    held.emplace_back(shortcut.key, locks);
    return {};
  }
  void release(const Shortcut& shortcut, LockKeys locks) override {
    std::erase(held, std::pair(shortcut.key, locks));
  }
  // Joins the held keys in grab order and drops the lock states; S and F each grabbed under four
  // states give "SSSSFFFF".
  std::string keys_held() const {
    std::string keys;
    for (const auto& [key, locks] : held) {
      keys += key;
    }
    return keys;
  }
};

TEST(Hotkeys, RegistrationGrabsEveryLockStateAndStopsAtTheFirstRefusal) {
  const LockKeys num{.num = true};
  // The cases show a true first field reported as "already registered", while a false one reports
  // its text after "Failed to register hotkey".
  const GrabRefusal taken{true, {}};
  struct Case {
    const char* name;
    std::vector<RecordingGrabber::Refusal> refusals;
    std::string held;
    std::string error;
  };
  // Each combination is grabbed under four lock states, and registration stops at the first
  // refusal. When only F's Num Lock state is refused, F's plain and Caps Lock grabs were granted
  // before it, yet only "SSSS" stays held. So a partly grabbed combination is released, while
  // fully grabbed ones before it stay held.
  const Case cases[] = {
      {"all granted", {}, "SSSSFFFFWWWW", ""},
      {"plain state held elsewhere",
       {{'F', {}, taken}},
       "SSSS",
       "HotKey already registered: Ctrl+Shift+F"},
      {"only the Num Lock state held elsewhere",
       {{'F', num, taken}},
       "SSSS",
       "HotKey already registered: Ctrl+Shift+F"},
      {"another failure",
       {{'W', {}, {false, "BadValue"}}},
       "SSSSFFFF",
       "Failed to register hotkey Ctrl+Shift+W: BadValue"},
      {"no such key",
       {{'S', {}, {false, "the keyboard has no key S"}}},
       "",
       "Failed to register hotkey Ctrl+Shift+S: the keyboard has no key S"},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    RecordingGrabber grabber;
    grabber.refusals = c.refusals;
    auto registered = register_hotkeys(grabber, shell);
    EXPECT_EQ(registered ? "" : registered.error(), c.error) << c.name;
    EXPECT_EQ(grabber.keys_held(), c.held) << c.name;
    // The four lock states of S must be grabbed in the order plain, Caps Lock, Num Lock, both.
    if (c.held.starts_with("SSSS")) {
      EXPECT_EQ(
          std::vector(grabber.held.begin(), grabber.held.begin() + 4),
          (std::vector<std::pair<char, LockKeys>>{
              {'S', {}}, {'S', {.caps = true}}, {'S', num}, {'S', {.caps = true, .num = true}}}))
          << c.name;
    }
    // A handler is expected even when registration failed.
    ASSERT_TRUE(grabber.handler) << c.name;
    grabber.handler(ctrl_shift('S'), ShortcutState::pressed);
    // The second press is a repeat while S is held, so the installed handler must filter it and
    // emit only once.
    grabber.handler(ctrl_shift('S'), ShortcutState::pressed);
    EXPECT_EQ(shell.calls, Calls{R"(emit capture-trigger "region")"}) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
