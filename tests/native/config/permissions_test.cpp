#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "bridge/program_commands.h"
#include "config/open_url.h"
#include "config/permissions.h"

namespace vantrel {
namespace {

// The shell commands the one capability grants, group by group.
const char* const granted_by_group[][2] = {
    {"app", "bundle_type identifier name register_listener remove_listener version shell_version"},
    {"deep-link", "get_current"},
    {"dialog", "open save"},
    {"event", "emit emit_to listen unlisten"},
    {"global-shortcut", "register unregister"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview",
     "create_webview_window get_all_webviews internal_toggle_devtools webview_close "
     "webview_position webview_size"},
    {"window",
     "available_monitors center close create current_monitor cursor_position get_all_windows "
     "hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
     "outer_size primary_monitor scale_factor set_always_on_top set_focus set_position set_size "
     "show start_dragging theme title"},
};

TEST(AllowedCommandTable, HoldsExactlyTheGrantedKeys) {
  std::set<std::string> expected;
  for (const auto& [group, commands] : granted_by_group) {
    std::istringstream words(commands);
    for (std::string command; words >> command;) {
      expected.insert("plugin:" + std::string(group) + "|" + command);
    }
  }
  std::set<std::string> actual;
  for (const AllowedCommand& command : allowed_commands()) {
    actual.insert(std::string(command.key));
    ASSERT_EQ(command.grants.size(), 1u) << command.key;
    EXPECT_TRUE(command.grants[0].local) << command.key;
    ASSERT_EQ(command.grants[0].windows.size(), 1u) << command.key;
    EXPECT_EQ(command.grants[0].windows[0], "*") << command.key;
    EXPECT_TRUE(command.grants[0].webviews.empty()) << command.key;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(denied_commands().empty());
}

// A grant of a name that no catalogue lists would let pages call what no shell command
// answers, and hide a misspelt one.
TEST(AllowedCommandTable, GrantsOnlyCommandsOfTheCatalogues) {
  std::ifstream file(VANTREL_SOURCE_DIR "/config/permissions.json");
  ASSERT_TRUE(file) << "config/permissions.json";
  const nlohmann::json catalogues = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(catalogues.contains("catalogues"));
  std::set<std::string> listed;
  for (const nlohmann::json& catalogue : catalogues["catalogues"]) {
    std::string group = catalogue["name"].get<std::string>();
    if (group.starts_with("core:")) {
      group.erase(0, 5);
    }
    for (const nlohmann::json& command : catalogue["commands"]) {
      listed.insert("plugin:" + group + "|" + command.get<std::string>());
    }
  }
  for (const AllowedCommand& command : allowed_commands()) {
    EXPECT_TRUE(listed.contains(std::string(command.key))) << command.key;
  }
}

// One decision of a permission check, and the refusal text it must give.
struct CheckCase {
  const char* name;
  const char* window;
  bool local;
  bool allowed;
};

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

TEST(PermissionCheck, Cases) {
  expect_decisions(
      check_command,
      {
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
  const CommandTable commands = program_commands();
  ASSERT_FALSE(program_command_grants().empty());
  for (const AllowedCommand& command : program_command_grants()) {
    EXPECT_NE(commands.find(command.key), nullptr) << command.key;
  }
}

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

TEST(PermissionCheck, WindowPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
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
