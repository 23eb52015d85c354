/*
 * Keeps the shell's open windows as heap records in a vector, in the order they were made, and
 * finds them by label or id with linear scans. Each record sits behind a unique_ptr, so the
 * reference from add and the pointers from the finders stay valid while other windows come and go,
 * until remove hands that record out. The file also checks the shell's names and matches a page
 * address to its traits.
 */
#include "shell_core/window_registry.h"

#include <algorithm>

namespace vantrel {

// An empty name fails, and so does one character outside the set: "main-2/x:y_z" passes, "a.b" and
// "a b" do not.
bool is_shell_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string window_not_found_text(std::string_view label) {
  return "window " + std::string(label) + " not found";
}

// Ids count up from 1 and never go back, so a label used again after remove gets a new id. add
// does not look for the label: with a duplicate, find and remove reach the older record first.
ShellWindow& WindowRegistry::add(std::string label, std::string created_by) {
  auto record = std::make_unique<ShellWindow>();
  record->id = next_id_++;
  record->label = std::move(label);
  record->created_by = std::move(created_by);
  windows_.push_back(std::move(record));
  return *windows_.back();
}

std::unique_ptr<ShellWindow> WindowRegistry::remove(std::string_view label) {
  auto found = std::ranges::find(windows_, label,
                                 [](const auto& w) -> std::string_view { return w->label; });
  if (found == windows_.end()) {
    return nullptr;
  }
  // Ownership moves to the caller before erase drops the emptied slot, which keeps the others in
  // their order.
  std::unique_ptr<ShellWindow> removed = std::move(*found);
  windows_.erase(found);
  return removed;
}

ShellWindow* WindowRegistry::find(std::string_view label) const {
  auto found = std::ranges::find(windows_, label,
                                 [](const auto& w) -> std::string_view { return w->label; });
  return found == windows_.end() ? nullptr : found->get();
}

std::expected<ShellWindow*, std::string> WindowRegistry::find_open(std::string_view label) const {
  ShellWindow* window = find(label);
  if (!window) {
    return std::unexpected(window_not_found_text(label));
  }
  return window;
}

ShellWindow* WindowRegistry::find_id(std::uint64_t id) const {
  auto found = std::ranges::find(windows_, id, [](const auto& w) { return w->id; });
  return found == windows_.end() ? nullptr : found->get();
}

std::vector<std::string> WindowRegistry::labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) {
    labels.push_back(window->label);
  }
  return labels;
}

// add pushes to the back and remove keeps the order, so the back is the newest and the front the
// oldest.
ShellWindow* WindowRegistry::newest() const {
  return windows_.empty() ? nullptr : windows_.back().get();
}

ShellWindow* WindowRegistry::oldest() const {
  return windows_.empty() ? nullptr : windows_.front().get();
}

// Every leading slash goes, then everything from the first '?' or '#': "//overlay.html#a" matches
// "overlay.html". The first matching entry wins; no match gives traits that are all false.
WindowTraits traits_for_page(const std::vector<PageTraits>& described, std::string_view page) {
  while (page.starts_with('/')) {
    page.remove_prefix(1);
  }
  const std::string_view file = page.substr(0, page.find_first_of("?#"));
  for (const PageTraits& entry : described) {
    if (entry.page == file) {
      return entry.traits;
    }
  }
  return {};
}

}  // namespace vantrel
