/*
 * Decides whether a window may call a command, show a page, open another window or act on one.
 * Command checks search sorted tables by key and need a grant that is local, a caller from the
 * page table and a window pattern that matches the caller's label. Window checks use the first
 * page grant whose label patterns match the caller. That grant names the one page the window may
 * show, the labels it may open and the commands it may run on other windows.
 */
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
  // lower_bound needs the table sorted by key. It finds the first key not less than name, and the
  // equality test then decides between a match and none.
  auto found = std::ranges::lower_bound(table, name, {}, &AllowedCommand::key);
  return found != table.end() && found->key == name && has_matching_grant(*found, caller);
}

bool matches_any(std::span<const std::string_view> patterns, std::string_view label) {
  return std::ranges::any_of(
      patterns, [&](std::string_view pattern) { return matches_window_pattern(pattern, label); });
}

const PageGrant* page_grant_of(std::string_view label) {
  const auto grants = page_grants();
  const auto found = std::ranges::find_if(
      grants, [&](const PageGrant& grant) { return matches_any(grant.labels, label); });
  return found == grants.end() ? nullptr : &*found;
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
  // Trailing stars match an empty remainder, so "main*" matches "main".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::expected<void, std::string> check_command(std::string_view name, const CommandCaller& caller) {
  // Any caller not from the page table is refused outright.
  if (!caller.from_page_table) {
    return std::unexpected(acl_refusal_text(name));
  }
  // Once the caller is from the page table, commands without the "plugin:" prefix pass here; only
  // plugin commands go through the deny and allow tables.
  if (!name.starts_with("plugin:")) {
    return {};
  }
  // binary_search needs denied_commands sorted; a denied name is refused even if an allow entry
  // would grant it.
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

std::expected<void, std::string> check_window_page(std::string_view label,
                                                   std::string_view served_key) {
  const PageGrant* grant = page_grant_of(label);
  if (!grant) {
    return std::unexpected("no page is granted to a window labelled " + std::string(label));
  }
  if (served_key != grant->page) {
    return std::unexpected("window " + std::string(label) + " may show only " +
                           std::string(grant->page.substr(1)) + ", not " +
                           std::string(served_key.substr(served_key.starts_with('/') ? 1 : 0)));
  }
  return {};
}

std::expected<void, std::string> check_window_opening(std::string_view caller,
                                                      std::string_view label) {
  const PageGrant* grant = page_grant_of(caller);
  if (!grant || !matches_any(grant->opens, label)) {
    return std::unexpected("window " + std::string(caller) + " may not open a window labelled " +
                           std::string(label));
  }
  return {};
}

std::expected<void, std::string> check_window_operation(std::string_view caller,
                                                        std::string_view command,
                                                        std::string_view target) {
  // A window may always operate on itself.
  if (caller == target) {
    return {};
  }
  const PageGrant* grant = page_grant_of(caller);
  const bool granted =
      grant && std::ranges::any_of(grant->operates, [&](const WindowOperationGrant& operation) {
        // One grant entry must hold both a matching target pattern and this exact command.
        return matches_window_pattern(operation.target, target) &&
               std::ranges::find(operation.commands, command) != operation.commands.end();
      });
  if (!granted) {
    return std::unexpected("window " + std::string(caller) + " may not " + std::string(command) +
                           " window " + std::string(target));
  }
  return {};
}

}  // namespace vantrel
