/*
 * Keeps the paths each window's file dialogs granted, per window id and under one mutex: save
 * paths, import files and import folders. take_save spends a save grant, while file and folder
 * grants stay until forget drops the window's whole entry.
 */
#include "commands/file_grants.h"

#include <algorithm>

#include "base/files.h"

namespace vantrel {

void FileGrants::grant_save(std::uint64_t window, std::string path) {
  const std::lock_guard lock(mutex_);
  windows_[window].saves.insert(std::move(path));
}

void FileGrants::grant_import_folders(std::uint64_t window,
                                      const std::vector<std::string>& folders) {
  // Folders are resolved before the lock is taken, and any that fails to resolve is skipped.
  // has_import_folder_over compares against these resolved forms.
  std::vector<std::filesystem::path> resolved;
  for (const std::string& folder : folders) {
    if (auto path = resolved_path(folder)) {
      resolved.push_back(std::move(*path));
    }
  }
  const std::lock_guard lock(mutex_);
  auto& granted = windows_[window].folders;
  granted.insert(granted.end(), resolved.begin(), resolved.end());
}

void FileGrants::grant_import_files(std::uint64_t window, const std::vector<std::string>& files) {
  const std::lock_guard lock(mutex_);
  windows_[window].files.insert(files.begin(), files.end());
}

bool FileGrants::take_save(std::uint64_t window, std::string_view path) {
  const std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  if (found == windows_.end()) {
    return false;
  }
  auto grant = found->second.saves.find(path);
  if (grant == found->second.saves.end()) {
    return false;
  }
  // Erasing makes each save grant good for one use: a second take_save of the same path fails
  // unless it is granted again.
  found->second.saves.erase(grant);
  return true;
}

bool FileGrants::has_import_file(std::uint64_t window, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found != windows_.end() && found->second.files.contains(path);
}

bool FileGrants::has_import_folder_over(std::uint64_t window, const std::filesystem::path& resolved,
                                        bool or_is_one) const {
  const std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  if (found == windows_.end()) {
    return false;
  }
  return std::ranges::any_of(found->second.folders, [&](const std::filesystem::path& folder) {
    // The granted folder itself matches only when or_is_one is set; otherwise only paths lying
    // below it match.
    return (or_is_one && resolved == folder) || lies_below(resolved, folder);
  });
}

void FileGrants::forget(std::uint64_t window) {
  const std::lock_guard lock(mutex_);
  windows_.erase(window);
}

}  // namespace vantrel
