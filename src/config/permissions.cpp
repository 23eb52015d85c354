#include "config/permissions.h"

#include <algorithm>

namespace vantrel {
namespace {

bool has_matching_grant(const AllowedCommand& command, const CommandCaller& caller) {
  return std::ranges::any_of(command.grants, [&](const GrantEntry& grant) {
    return grant.local && caller.from_page_table &&
           std::ranges::any_of(grant.windows, [&](std::string_view pattern) {
             return matches_window_pattern(pattern, caller.window_label);
           });
  });
}

bool is_granted(std::span<const AllowedCommand> table, std::string_view name,
                const CommandCaller& caller) {
  auto found = std::ranges::lower_bound(table, name, {}, &AllowedCommand::key);
  return found != table.end() && found->key == name && has_matching_grant(*found, caller);
}

}  // namespace

std::string acl_refusal_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

bool matches_window_pattern(std::string_view pattern, std::string_view label) {
  // Iterative glob match with backtracking to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::expected<void, std::string> check_command(std::string_view name, const CommandCaller& caller) {
  if (!caller.from_page_table) {
    return std::unexpected(acl_refusal_text(name));
  }
  if (!name.starts_with("plugin:")) {
    return {};
  }
  if (std::ranges::binary_search(denied_commands(), name)) {
    return std::unexpected(acl_refusal_text(name));
  }
  if (is_granted(allowed_commands(), name, caller)) {
    return {};
  }
  return std::unexpected(acl_refusal_text(name));
}

std::expected<void, std::string> check_program_command(std::string_view name,
                                                       const CommandCaller& caller) {
  if (is_granted(program_command_grants(), name, caller)) {
    return {};
  }
  return std::unexpected(acl_refusal_text(name));
}

}  // namespace vantrel
