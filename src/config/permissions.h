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
  std::string_view key;  // "plugin:<group>|<command>", as a page sends it
  std::span<const GrantEntry> grants;
};

// Resolved at build time from config/permissions.json and config/capability.json;
// sorted by key.
std::span<const AllowedCommand> allowed_commands();
std::span<const std::string_view> denied_commands();

struct CommandCaller {
  std::string_view window_label;
  bool from_page_table;  // the calling page was served from the embedded page table
};

// Whether a page may run the command. The program's own commands need no grant, but
// only pages of the embedded table may call anything at all: a page from any other
// origin would otherwise reach the library, the token and the file system.
std::expected<void, std::string> check_command(std::string_view name, const CommandCaller& caller);

std::string acl_refusal_text(std::string_view name);

// Window patterns know one wildcard, "*", standing for any run of characters.
bool matches_window_pattern(std::string_view pattern, std::string_view label);

}  // namespace vantrel
