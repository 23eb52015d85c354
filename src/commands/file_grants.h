#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The files a window's page may name beyond those the library holds: what the file
// dialogs returned to that window. Only the shell's dialogs grant, never a page's
// arguments, so a page taken over by a bug reaches no file the user did not choose.
// Windows are named by their id, which is never reused; a window's grants go with it.
namespace vantrel {

class FileGrants {
 public:
  // A path the save dialog returned: good for one write.
  void grant_save(std::uint64_t window, std::string path);
  // Folders the open dialog returned for an import: what lies below them, once links
  // and ".." are resolved.
  void grant_import_folders(std::uint64_t window, const std::vector<std::string>& folders);
  // Files the open dialog returned for an import, or that a scan of a granted folder
  // found (links inside the folder followed, as the user's folder holds them): these
  // very paths.
  void grant_import_files(std::uint64_t window, const std::vector<std::string>& files);

  // Whether the save dialog returned `path` to the window; the grant is used up.
  bool take_save(std::uint64_t window, std::string_view path);
  // Whether the window was granted the file by this very path.
  bool has_import_file(std::uint64_t window, std::string_view path) const;
  // Whether a resolved path (see resolved_path) lies below a folder granted to the
  // window, or is one when `or_is_one`.
  bool has_import_folder_over(std::uint64_t window, const std::filesystem::path& resolved,
                              bool or_is_one = false) const;

  void forget(std::uint64_t window);

 private:
  struct Granted {
    std::multiset<std::string, std::less<>> saves;
    std::vector<std::filesystem::path> folders;  // resolved
    std::set<std::string, std::less<>> files;
  };
  // Dialogs grant on the main thread; commands may judge on workers.
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Granted> windows_;
};

}  // namespace vantrel
