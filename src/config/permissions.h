#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// One grant of a shell command: for pages of the embedded table (`local`) in windows
// whose label matches one of `windows`.
struct GrantEntry {
  bool local;
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
};

struct AllowedCommand {
  std::string_view key;  // the command's name as a page sends it
  std::span<const GrantEntry> grants;
};

// Resolved at build time from config/permissions.json and config/capability.json;
// sorted by key. The keys are the shell's commands, "plugin:<group>|<command>".
std::span<const AllowedCommand> allowed_commands();
std::span<const std::string_view> denied_commands();

// The program's own commands with the windows that may call them, from
// config/page-grants.json; sorted by key. A command no window holds is not listed.
std::span<const AllowedCommand> program_command_grants();

// What the page of one kind of window may do to windows other than its own: the
// window commands ("close", "show") it may run on windows whose label matches
// `target`.
struct WindowOperationGrant {
  std::string_view target;
  std::span<const std::string_view> commands;
};

// The windows of one page, from config/page-grants.json: their label patterns, the
// page they show (its key in the page table, "/toolbar.html"), the labels of the
// windows that page may open, and what it may do to other windows.
struct PageGrant {
  std::span<const std::string_view> labels;
  std::string_view page;
  std::span<const std::string_view> opens;
  std::span<const WindowOperationGrant> operates;
};

std::span<const PageGrant> page_grants();

struct CommandCaller {
  std::string_view window_label;
  bool from_page_table;  // the calling page was served from the embedded page table
};

// Whether a page may run the command. Only pages of the embedded table may call
// anything at all: a page from any other origin would otherwise reach the library, the
// token and the file system. The program's own commands pass here and are checked by
// `check_program_command` once the dispatcher knows them, so a name that is no
// command is still answered as not found.
std::expected<void, std::string> check_command(std::string_view name, const CommandCaller& caller);

// Whether the calling window may run the program command `name`. Each window holds
// the commands its page calls and no other, so a page that runs foreign script still
// cannot reach what its own code never touches (the preferences page no file, no
// export path and no upload queue).
std::expected<void, std::string> check_program_command(std::string_view name,
                                                       const CommandCaller& caller);

std::string acl_refusal_text(std::string_view name);

// A window of a label shows its own page and no other: the commands of a label are
// granted for that page's code, so another page there (the toolbar's in a window
// labelled `dashboard`, the overlay's in an editor's) would run with commands its own
// window lacks. `served_key` is the page-table key the window's address is answered
// with, after every fallback.
std::expected<void, std::string> check_window_page(std::string_view label,
                                                   std::string_view served_key);

// Whether the page of window `caller` may open a window labelled `label`.
std::expected<void, std::string> check_window_opening(std::string_view caller,
                                                      std::string_view label);

// Whether the page of window `caller` may run the window command `command` (the name
// after "plugin:window|" or "plugin:webview|") on window `target`. Its own window it
// may; another only as its page needs it (the toolbar closes a left-over overlay, any
// page brings the dashboard forward).
std::expected<void, std::string> check_window_operation(std::string_view caller,
                                                        std::string_view command,
                                                        std::string_view target);

// Window patterns know one wildcard, "*", standing for any run of characters.
bool matches_window_pattern(std::string_view pattern, std::string_view label);

}  // namespace vantrel
