#include "capture/export.h"

#include <filesystem>

#include "base/files.h"

namespace vantrel {

std::expected<void, std::string> save_capture_to_file(const Bytes& bytes, const std::string& path) {
  if (holds_nul(path)) {
    return std::unexpected("Failed to save file: " + path + ": " + std::string(nul_in_path));
  }
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto made = create_folders(parent, 0777); !made) {
      return std::unexpected("Failed to create directory: " + parent.string() + ": " +
                             made.error());
    }
  }
  if (target.filename().empty() || target.filename() == "." || target.filename() == "..") {
    return std::unexpected("Failed to save file: " + path + ": not a file name");
  }

  // An export is an ordinary file of the user's: the usual permissions, and a file
  // in a folder that takes no new files is still rewritten, as it was before writes
  // became atomic.
  const ReplaceOptions options{.new_file_mode = 0666, .rewrite_in_place_when_folder_refuses = true};
  if (auto saved = replace_file(target, as_chars(bytes), options); !saved) {
    return std::unexpected("Failed to save file: " + path + ": " + saved.error());
  }
  return {};
}

}  // namespace vantrel
