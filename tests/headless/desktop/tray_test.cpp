/*
 * Tests the tray against a FakeShell. handle_tray_menu_event maps each menu id to shell calls and
 * window changes. tray_menu is walked to check that each item acts, has a unique id, and that a
 * key shown beside it is the matching entry of capture_hotkeys. handle_tray_icon_event is checked
 * to react only to a left-button release.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "desktop/hotkeys.h"
#include "support/fake_shell.h"

namespace vantrel {
namespace {

using Calls = std::vector<std::string>;

// Window label mapped to visibility before the choice, the calls made to fail, the chosen id, the
// calls expected in order, and the windows expected afterwards.
struct MenuCase {
  const char* name;
  std::map<std::string, bool, std::less<>> windows;  // label -> visible, before the choice
  std::set<std::string, std::less<>> failing;
  const char* id;
  Calls calls;
  std::map<std::string, bool, std::less<>> windows_after;
};

TEST(TrayMenu, EachIdRunsItsActionsInOrder) {
  const std::map<std::string, bool, std::less<>> hidden_toolbar = {{"toolbar", false}};
  const std::map<std::string, bool, std::less<>> shown_toolbar = {{"toolbar", true}};
  // open_vantrel emits first and still emits without a toolbar, and a failed show leaves the
  // toolbar hidden but is still followed by focus. toggle_toolbar queries visibility and shows
  // without focus; when the query fails it shows. preferences brings an existing window forward
  // and creates a missing one visible. Ids match exactly and case-sensitively, and a submenu title
  // is not an id.
  const MenuCase cases[] = {
      {"region", shown_toolbar, {}, "region", {R"(emit capture-trigger "region")"}, shown_toolbar},
      {"fullscreen",
       hidden_toolbar,
       {},
       "fullscreen",
       {R"(emit capture-trigger "fullscreen")"},
       hidden_toolbar},
      {"window", {}, {}, "window", {R"(emit capture-trigger "window")"}, {}},
      {"freeform", {}, {}, "freeform", {R"(emit capture-trigger "freeform")"}, {}},
      {"delay_3", {}, {}, "delay_3", {R"(emit capture-trigger "delay_3")"}, {}},
      {"delay_5", {}, {}, "delay_5", {R"(emit capture-trigger "delay_5")"}, {}},
      {"delay_10", {}, {}, "delay_10", {R"(emit capture-trigger "delay_10")"}, {}},
      {"dashboard", hidden_toolbar, {}, "dashboard", {"emit open-dashboard null"}, hidden_toolbar},
      {"open_vantrel emits before it shows",
       hidden_toolbar,
       {},
       "open_vantrel",
       {"emit show-home-panel null", "show toolbar", "focus toolbar"},
       shown_toolbar},
      {"open_vantrel without a toolbar still emits",
       {},
       {},
       "open_vantrel",
       {"emit show-home-panel null"},
       {}},
      {"open_vantrel focuses after a failed show",
       hidden_toolbar,
       {"show toolbar", "emit show-home-panel null"},
       "open_vantrel",
       {"emit show-home-panel null", "show toolbar", "focus toolbar"},
       hidden_toolbar},
      {"toggle shows a hidden toolbar without focus",
       hidden_toolbar,
       {},
       "toggle_toolbar",
       {"visible? toolbar", "show toolbar"},
       shown_toolbar},
      {"toggle hides a shown toolbar",
       shown_toolbar,
       {},
       "toggle_toolbar",
       {"visible? toolbar", "hide toolbar"},
       hidden_toolbar},
      {"toggle shows when visibility is unknown",
       shown_toolbar,
       {"visible? toolbar"},
       "toggle_toolbar",
       {"visible? toolbar", "show toolbar"},
       shown_toolbar},
      {"toggle without a toolbar does nothing", {}, {}, "toggle_toolbar", {}, {}},
      {"preferences brings an open window forward",
       {{"settings", false}},
       {},
       "preferences",
       {"show settings", "focus settings"},
       {{"settings", true}}},
      {"preferences creates a missing window",
       hidden_toolbar,
       {},
       "preferences",
       {"create settings"},
       {{"toolbar", false}, {"settings", true}}},
      {"failed creation is dropped",
       {},
       {"create settings"},
       "preferences",
       {"create settings"},
       {}},
      {"quit", shown_toolbar, {}, "quit", {"quit 0"}, shown_toolbar},
      {"unknown id", shown_toolbar, {}, "Region", {}, shown_toolbar},
      {"empty id", shown_toolbar, {}, "", {}, shown_toolbar},
      {"submenu title is no id", shown_toolbar, {}, "Delayed Capture", {}, shown_toolbar},
  };
  for (const MenuCase& c : cases) {
    FakeShell shell;
    shell.windows = c.windows;
    shell.failing = c.failing;
    handle_tray_menu_event(shell, c.id);
    EXPECT_EQ(shell.calls, c.calls) << c.name;
    // Comparing the window map checks that state changes, such as a created window, actually took
    // place.
    EXPECT_EQ(shell.windows, c.windows_after) << c.name;
  }
}

TEST(TrayMenu, ToggleTwiceShowsThenHides) {
  FakeShell shell;
  shell.windows = {{"toolbar", false}};
  handle_tray_menu_event(shell, "toggle_toolbar");
  // The second toggle must read the new visible state instead of repeating the first action.
  EXPECT_TRUE(shell.windows["toolbar"]);
  handle_tray_menu_event(shell, "toggle_toolbar");
  EXPECT_FALSE(shell.windows["toolbar"]);
}

// Walks depth first, collecting items and descending into the entries of every entry, so items
// inside submenus are found too. The pointers refer into the caller's vector, which must outlive
// them.
void collect_items(const std::vector<TrayMenuEntry>& entries,
                   std::vector<const TrayMenuEntry*>& items) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.kind == TrayMenuEntry::Kind::item) {
      items.push_back(&entry);
    }
    collect_items(entry.entries, items);
  }
}

// Every item the menu shows does something when chosen, under an id of its own, and a
// key shown beside an item is the hotkey that starts the same capture.
TEST(TrayMenu, EveryItemActsAndItsShownKeyStartsTheSameCapture) {
  // Kept alive for the whole test because items points into it.
  const std::vector<TrayMenuEntry> menu = tray_menu();
  std::vector<const TrayMenuEntry*> items;
  collect_items(menu, items);
  ASSERT_FALSE(items.empty());
  std::set<std::string, std::less<>> ids;
  for (const TrayMenuEntry* entry : items) {
    // insert reports false for an id already seen, which catches two items sharing an id.
    EXPECT_TRUE(ids.insert(entry->id).second) << entry->text << ": id " << entry->id << " twice";
    FakeShell shell;
    shell.windows = {{"toolbar", true}, {"settings", true}};
    handle_tray_menu_event(shell, entry->id);
    EXPECT_FALSE(shell.calls.empty()) << entry->text << " does nothing";
    if (entry->accelerator.empty()) {
      continue;
    }
    // Finds the hotkey whose accelerator text equals the one shown beside the item.
    const auto hotkey =
        std::ranges::find(capture_hotkeys, entry->accelerator, &CaptureHotkey::accelerator);
    ASSERT_NE(hotkey, capture_hotkeys.end()) << entry->text << " shows a key that is no hotkey";
    EXPECT_EQ(shell.calls, Calls{R"(emit capture-trigger ")" + std::string(hotkey->capture) + "\""})
        << entry->text;
  }
  // The reverse check: every capture hotkey must appear beside some item.
  for (const CaptureHotkey& hotkey : capture_hotkeys) {
    const bool shown = std::ranges::any_of(items, [&](const TrayMenuEntry* entry) {
      return entry->accelerator == hotkey.accelerator;
    });
    EXPECT_TRUE(shown) << hotkey.accelerator << " is shown beside no item";
  }
}

TEST(TrayIcon, OnlyALeftReleaseBringsTheToolbarForward) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    const char* name;
    bool toolbar;
    TrayIconEvent event;
    Calls calls;
  };
  // Unlike open_vantrel, a left release shows and focuses before it emits.
  const Calls forward = {"show toolbar", "focus toolbar", "emit show-home-panel null"};
  const Case cases[] = {
      {"left release shows before it emits",
       true,
       {Kind::click, MouseButton::left, ButtonState::up},
       forward},
      {"left press", true, {Kind::click, MouseButton::left, ButtonState::down}, {}},
      {"right release", true, {Kind::click, MouseButton::right, ButtonState::up}, {}},
      {"right press", true, {Kind::click, MouseButton::right, ButtonState::down}, {}},
      {"middle release", true, {Kind::click, MouseButton::middle, ButtonState::up}, {}},
      {"double click", true, {Kind::double_click, MouseButton::left, ButtonState::up}, {}},
      {"left release without a toolbar",
       false,
       {Kind::click, MouseButton::left, ButtonState::up},
       {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    if (c.toolbar) {
      // When present, the toolbar starts hidden, so show is a real change.
      shell.windows["toolbar"] = false;
    }
    handle_tray_icon_event(shell, c.event);
    EXPECT_EQ(shell.calls, c.calls) << c.name;
  }
}

TEST(TrayIcon, FailedShowStillFocusesAndEmits) {
  FakeShell shell;
  shell.windows["toolbar"] = false;
  // Both window calls fail, yet the home panel event is still emitted.
  shell.failing = {"show toolbar", "focus toolbar"};
  handle_tray_icon_event(shell, {TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up});
  EXPECT_EQ(shell.calls, (Calls{"show toolbar", "focus toolbar", "emit show-home-panel null"}));
}

}  // namespace
}  // namespace vantrel
