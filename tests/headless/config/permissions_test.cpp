/*
 * Tests for the checks that stand between pages and the commands they call. Plugin commands are
 * allowed by exact name from a fixed table, and that table is checked against the catalogue file.
 * Program commands are allowed by the caller's window label, and a caller that is not local is
 * refused in every case shown. Further tests cover which page each window label may show, which
 * windows a window may open or act on, how label patterns match, and which URLs a page may open.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "commands/program_commands.h"
#include "config/open_url.h"
#include "config/permissions.h"

namespace vantrel {
namespace {

// A grant of a name that no catalogue lists would let pages call what no shell command
// answers, and hide a misspelt one.
TEST(AllowedCommandTable, GrantsOnlyCommandsOfTheCatalogues) {
  // Reads the catalogue file from the source tree. Parsing with exceptions off gives a discarded
  // value on bad JSON, and the contains check below then fails instead of throwing.
  std::ifstream file(VANTREL_SOURCE_DIR "/config/permissions.json");
  ASSERT_TRUE(file) << "config/permissions.json";
  const nlohmann::json catalogues = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(catalogues.contains("catalogues"));
  std::set<std::string> listed;
  for (const nlohmann::json& catalogue : catalogues["catalogues"]) {
    std::string group = catalogue["name"].get<std::string>();
    // Catalogue names may carry a "core:" prefix that command keys leave out, so "core:window"
    // lists keys such as "plugin:window|show".
    if (group.starts_with("core:")) {
      group.erase(0, 5);
    }
    for (const nlohmann::json& command : catalogue["commands"]) {
      listed.insert("plugin:" + group + "|" + command.get<std::string>());
    }
  }
  // Only one direction is checked: every allowed key must appear in some catalogue, while a listed
  // command need not be allowed.
  for (const AllowedCommand& command : allowed_commands()) {
    EXPECT_TRUE(listed.contains(std::string(command.key))) << command.key;
  }
}

// One decision of a permission check, and the refusal text it must give.
struct CheckCase {
  const char* name;
  // Label of the calling window; an empty label is one of the cases.
  const char* window;
  // Whether the call comes from a page of the program's own page table; false marks a page from
  // elsewhere.
  bool local;
  bool allowed;
};

// Compares only whether check allowed each case. When a case is refused as expected, the error
// must name the command in this one fixed form.
template <typename Check>
void expect_decisions(Check check, std::initializer_list<CheckCase> cases) {
  for (const CheckCase& c : cases) {
    auto result = check(c.name, CommandCaller{c.window, c.local});
    EXPECT_EQ(result.has_value(), c.allowed)
        << c.name << " in " << c.window << " local=" << c.local;
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
}

// Plugin names must match whole and in exact case, so "plugin:window|Center" and the strict
// prefixes below are refused while "plugin:window|center" is allowed. Names without the "plugin:"
// prefix pass from a local caller and are refused from any other.
TEST(PermissionCheck, Cases) {
  expect_decisions(
      check_command,
      {
          // What the pages call, from whichever window calls it.
          {"plugin:window|get_all_windows", "toolbar", true, true},
          {"plugin:window|set_size", "toolbar", true, true},
          {"plugin:window|set_position", "toolbar", true, true},
          {"plugin:window|outer_position", "dashboard", true, true},
          {"plugin:window|outer_size", "toolbar", true, true},
          {"plugin:window|show", "settings", true, true},
          {"plugin:window|hide", "overlay", true, true},
          {"plugin:window|set_focus", "editor-2", true, true},
          {"plugin:window|close", "overlay", true, true},
          {"plugin:window|set_always_on_top", "toolbar", true, true},
          {"plugin:window|primary_monitor", "toolbar", true, true},
          {"plugin:window|start_dragging", "toolbar", true, true},
          {"plugin:event|emit", "overlay", true, true},
          {"plugin:event|emit_to", "dashboard", true, true},
          {"plugin:event|listen", "multi-editor-3", true, true},
          {"plugin:event|unlisten", "", true, true},
          {"plugin:dialog|open", "dashboard", true, true},
          {"plugin:dialog|save", "editor-1", true, true},
          {"plugin:webview|webview_close", "editor-1", true, true},
          // The default sets of the other groups.
          {"plugin:app|version", "any-label", true, true},
          {"plugin:app|register_listener", "toolbar", true, true},
          {"plugin:deep-link|get_current", "toolbar", true, true},
          {"plugin:global-shortcut|register", "settings", true, true},
          {"plugin:image|from_bytes", "editor-1", true, true},
          {"plugin:menu|popup", "toolbar", true, true},
          {"plugin:notification|notify", "dashboard", true, true},
          {"plugin:path|join", "toolbar", true, true},
          {"plugin:resources|close", "toolbar", true, true},
          {"plugin:tray|set_tooltip", "toolbar", true, true},
          // What would let a page change what the user relies on, or reach past its
          // window: refused though its group grants others.
          {"plugin:window|set_fullscreen", "editor-1", true, false},
          {"plugin:window|set_ignore_cursor_events", "overlay", true, false},
          {"plugin:window|set_content_protected", "toolbar", true, false},
          {"plugin:window|set_cursor_grab", "overlay", true, false},
          {"plugin:window|destroy", "toolbar", true, false},
          {"plugin:window|maximize", "toolbar", true, false},
          {"plugin:webview|create_webview", "toolbar", true, false},
          {"plugin:webview|clear_all_browsing_data", "settings", true, false},
          {"plugin:webview|set_webview_zoom", "dashboard", true, false},
          {"plugin:webview|print", "editor-1", true, false},
          {"plugin:app|remove_data_store", "dashboard", true, false},
          {"plugin:app|app_hide", "toolbar", true, false},
          {"plugin:deep-link|register", "settings", true, false},
          {"plugin:deep-link|unregister", "settings", true, false},
          {"plugin:global-shortcut|unregister_all", "toolbar", true, false},
          {"plugin:global-shortcut|register_all", "toolbar", true, false},
          {"plugin:shell|spawn", "toolbar", true, false},
          {"plugin:shell|kill", "toolbar", true, false},
          {"plugin:shell|stdin_write", "toolbar", true, false},
          {"plugin:autostart|disable", "settings", true, false},
          {"plugin:autostart|is_enabled", "settings", true, false},
          // A page from outside the page table gets nothing of any group.
          {"plugin:event|listen", "toolbar", false, false},
          {"plugin:shell|open", "dashboard", false, false},
          {"plugin:dialog|save", "editor-1", false, false},
          {"plugin:window|get_all_windows", "toolbar", false, false},
          {"plugin:window|center", "toolbar", true, true},
          {"plugin:window|set_resizable", "toolbar", true, false},
          {"plugin:window|set_visible_on_all_workspaces", "editor-1", true, false},
          {"plugin:autostart|enable", "settings", true, false},
          {"plugin:dialog|message", "index", true, false},
          {"plugin:webview|create_webview_window", "multi-editor-17", true, true},
          {"plugin:shell|open", "dashboard", true, true},
          {"plugin:shell|execute", "dashboard", true, false},
          {"plugin:window|Center", "toolbar", true, false},
          // Strict prefixes of granted names are no grants.
          {"plugin:window|is", "toolbar", true, false},
          {"plugin:window|", "toolbar", true, false},
          {"plugin:", "toolbar", true, false},
          {"plugin:window|center", "toolbar", false, false},
          {"get_settings", "settings", true, true},
          {"capture_region", "overlay", true, true},
          {"no_such_command", "overlay", true, true},  // not gated; the dispatcher refuses it
          {"__ready", "toolbar", true, true},
          {"get_settings", "settings", false, false},
          {"__event_payload", "toolbar", false, false},
      });
}

// A grant of a name the program does not know would hide a misspelt one, which leaves
// its page refused.
TEST(ProgramCommandGrants, NameOnlyCommandsOfTheProgram) {
  // Every program grant must name a command in the dispatch table. The emptiness check keeps the
  // loop from passing with nothing to check.
  const CommandTable commands = program_commands();
  ASSERT_FALSE(program_command_grants().empty());
  for (const AllowedCommand& command : program_command_grants()) {
    EXPECT_NE(commands.find(command.key), nullptr) << command.key;
  }
}

// Grants follow window labels matched whole, so "editor-3" may save while "editor" and
// "my-editor-1" may not, and a command granted to no window is refused from every label tried.
TEST(ProgramCommandCheck, EachWindowHoldsWhatItsPageCallsAndNothingElse) {
  expect_decisions(check_program_command,
                   {
                       {"get_settings", "settings", true, true},
                       {"save_settings", "settings", true, true},
                       {"read_file_bytes", "settings", true, false},
                       {"save_capture_to_file", "settings", true, false},
                       {"queue_upload", "settings", true, false},
                       {"capture_region", "overlay", true, true},
                       {"get_settings", "overlay", true, false},
                       {"get_token", "overlay", true, false},
                       {"capture_region", "toolbar", true, false},
                       {"capture_fullscreen", "toolbar", true, true},
                       {"save_capture_to_file", "editor-3", true, true},
                       {"get_multi_pending", "multi-editor-12", true, true},
                       {"get_multi_pending", "toolbar", true, false},
                       {"scan_folder", "dashboard", true, true},
                       {"read_thumbnail", "dashboard", true, true},
                       {"read_thumbnail", "toolbar", true, false},
                       {"scan_folder", "editor-1", true, false},
                       {"save_settings", "dashboard", true, false},
                       // Labels only look like the granted ones.
                       {"save_capture_to_file", "editor", true, false},
                       {"save_capture_to_file", "my-editor-1", true, false},
                       {"get_settings", "settings-2", true, false},
                       {"get_settings", "", true, false},
                       // Granted to no window.
                       {"get_captures_dir", "toolbar", true, false},
                       {"open_screen_recording_settings", "toolbar", true, false},
                       {"get_settings", "settings", false, false},
                   });
}

// Each label shows its own page, served after every fallback of the page lookup.
TEST(WindowWall, EachLabelShowsItsOwnPage) {
  // The check takes the key the lookup served, not the requested path, and a refusal names both
  // without their leading slash. Editor labels with any suffix show index.html, while a bare
  // "editor" or an unknown label gets no page at all.
  struct Case {
    const char* label;
    const char* served;
    const char* refusal;  // nullptr: allowed
  };
  const Case cases[] = {
      {"toolbar", "/toolbar.html", nullptr},
      {"dashboard", "/dashboard.html", nullptr},
      {"editor-3", "/index.html", nullptr},
      {"editor-zz", "/index.html", nullptr},
      {"multi-editor-12", "/index.html", nullptr},
      {"dashboard", "/toolbar.html",
       "window dashboard may show only dashboard.html, not toolbar.html"},
      {"editor-zz", "/overlay.html", "window editor-zz may show only index.html, not overlay.html"},
      {"settings", "/assets/main-3fA9_x1c.js",
       "window settings may show only settings.html, not assets/main-3fA9_x1c.js"},
      {"overlay", "/index.html", "window overlay may show only overlay.html, not index.html"},
      {"receiver", "/index.html", "no page is granted to a window labelled receiver"},
      {"editor", "/index.html", "no page is granted to a window labelled editor"},
  };
  for (const Case& c : cases) {
    const auto shown = check_window_page(c.label, c.served);
    if (c.refusal) {
      ASSERT_FALSE(shown) << c.label << " " << c.served;
      EXPECT_EQ(shown.error(), c.refusal) << c.label << " " << c.served;
    } else {
      EXPECT_TRUE(shown) << c.label << " " << c.served << ": " << shown.error();
    }
  }
}

// Which windows each page may open, and what it may do to windows not its own.
TEST(WindowWall, APageReachesOnlyTheWindowsItsPageNeeds) {
  struct Opening {
    const char* caller;
    const char* label;
    bool allowed;
  };
  // The toolbar opens every kind tried except another toolbar or a "receiver". The dashboard opens
  // editors and settings. Editors and settings open only the dashboard, and the overlay opens
  // neither label tried.
  const Opening openings[] = {
      {"toolbar", "overlay", true},        {"toolbar", "editor-4", true},
      {"toolbar", "multi-editor-5", true}, {"toolbar", "settings", true},
      {"toolbar", "dashboard", true},      {"dashboard", "editor-1700000000000", true},
      {"dashboard", "settings", true},     {"editor-2", "dashboard", true},
      {"settings", "dashboard", true},     {"toolbar", "toolbar", false},
      {"overlay", "editor-1", false},      {"overlay", "overlay", false},
      {"settings", "editor-1", false},     {"editor-2", "editor-3", false},
      {"dashboard", "overlay", false},     {"dashboard", "multi-editor-1", false},
      {"toolbar", "receiver", false},
  };
  for (const Opening& c : openings) {
    const auto opened = check_window_opening(c.caller, c.label);
    EXPECT_EQ(opened.has_value(), c.allowed) << c.caller << " opens " << c.label;
    if (!opened) {
      EXPECT_EQ(opened.error(),
                std::string("window ") + c.caller + " may not open a window labelled " + c.label);
    }
  }
  struct Operation {
    const char* caller;
    const char* command;
    const char* target;
    bool allowed;
  };
  // A window may act on itself. On another window it may use only certain commands: the toolbar
  // may close the overlay but not hide it, and may show the dashboard but not close it.
  const Operation operations[] = {
      {"toolbar", "set_position", "toolbar", true},
      {"editor-2", "close", "editor-2", true},
      {"overlay", "hide", "overlay", true},
      {"toolbar", "close", "overlay", true},
      {"toolbar", "show", "dashboard", true},
      {"toolbar", "set_focus", "settings", true},
      {"editor-2", "show", "dashboard", true},
      {"multi-editor-3", "set_focus", "dashboard", true},
      {"settings", "show", "dashboard", true},
      {"dashboard", "show", "toolbar", true},
      {"dashboard", "set_focus", "settings", true},
      {"toolbar", "close", "dashboard", false},
      {"toolbar", "hide", "overlay", false},
      {"toolbar", "set_position", "editor-1", false},
      {"toolbar", "close", "editor-1", false},
      {"dashboard", "hide", "toolbar", false},
      {"dashboard", "close", "editor-1", false},
      {"editor-2", "close", "dashboard", false},
      {"editor-2", "set_size", "editor-3", false},
      {"settings", "set_position", "toolbar", false},
      {"overlay", "close", "toolbar", false},
      {"receiver", "show", "toolbar", false},
  };
  for (const Operation& c : operations) {
    const auto allowed = check_window_operation(c.caller, c.command, c.target);
    EXPECT_EQ(allowed.has_value(), c.allowed) << c.caller << " " << c.command << " " << c.target;
    if (!allowed) {
      EXPECT_EQ(allowed.error(), std::string("window ") + c.caller + " may not " + c.command +
                                     " window " + c.target);
    }
  }
}

TEST(PermissionCheck, WindowPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // "*" stands for any run of characters, none included, and the pattern must cover the whole
  // label, so "editor-*" misses "multi-editor-1" and "toolbar" misses "toolbars".
  const Case cases[] = {
      {"*", "toolbar", true},          {"*", "", true},
      {"editor-*", "editor-12", true}, {"editor-*", "multi-editor-1", false},
      {"*-1", "editor-1", true},       {"toolbar", "toolbar", true},
      {"toolbar", "toolbars", false},  {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_window_pattern(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
  }
}

TEST(OpenUrlRule, Cases) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://vantrel.example/collection/42", true},
      {"http://localhost:8080/desktop-auth?code=AB12", true},
      {"mailto:someone@example.com", true},
      {"tel:0123456789", true},
      {"https://", false},
      {"https://x", false},  // the rule wants one more character after the first word
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:", false},
      {"vantrel://auth", false},
      {" https://vantrel.example", false},
  };
  // One refusal text serves every rejected target, whichever part of the rule it broke.
  const std::string refusal =
      "Scoped command argument at position 0 was found, but failed regex validation "
      "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
  for (const Case& c : cases) {
    auto result = check_open_target(c.target);
    EXPECT_EQ(result.has_value(), c.allowed) << c.target;
    if (!result) {
      EXPECT_EQ(result.error(), refusal) << c.target;
    }
  }
}

}  // namespace
}  // namespace vantrel
