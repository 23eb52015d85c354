#include "library/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "base/files.h"
#include "base/utf8.h"
#include "commands/context.h"
#include "commands/file_grants.h"
#include "json/json_text.h"
#include "library/image_header.h"
#include "settings/folders.h"

namespace vantrel {
namespace {

// Deeper folders than this are passed over; it keeps the open folders and the
// stack small whatever links a tree holds.
constexpr std::size_t max_depth = 64;

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

FolderId id_of(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

struct Walk {
  std::size_t depth = 0;
  // Every folder entered so far. Links can reach one folder many ways (two links to
  // the next level, forty levels down, are 2^40 paths), so each is listed once, where
  // it is first met, and the walk stays linear in the entries.
  std::set<FolderId> entered;
  std::vector<ScannedImage> found;
};

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

void collect_images(int folder_fd, const std::string& folder_path, Walk& walk);

void enter_folder(int parent_fd, const char* name, const std::string& path, Walk& walk) {
  if (walk.depth >= max_depth) {
    return;
  }
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return;
  }
  if (!walk.entered.insert(id_of(info)).second) {
    close(fd);
    return;
  }
  ++walk.depth;
  collect_images(fd, path, walk);
  --walk.depth;
}

// Opened without blocking, and read only when it is a regular file: a FIFO or a
// device under an image's name must not hold up the scan.
void add_image(int folder_fd, const char* name, ImageFormat format, std::string path, Walk& walk) {
  const int fd = openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  auto size = read_image_size(fd, format);
  close(fd);
  if (!size) {
    return;
  }
  walk.found.push_back(
      ScannedImage{to_valid_utf8(path), to_valid_utf8(name), size->width, size->height});
}

enum class EntryKind { folder, regular, other };

// The entry's kind with links followed; the listing's own type spares a stat for
// plain files and folders.
EntryKind kind_of(int folder_fd, const dirent& entry) {
  if (entry.d_type == DT_DIR) {
    return EntryKind::folder;
  }
  if (entry.d_type == DT_REG) {
    return EntryKind::regular;
  }
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return EntryKind::other;
  }
  struct stat info;
  if (fstatat(folder_fd, entry.d_name, &info, 0) != 0) {
    return EntryKind::other;
  }
  if (S_ISDIR(info.st_mode)) {
    return EntryKind::folder;
  }
  return S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
}

// Takes ownership of `folder_fd`.
void collect_images(int folder_fd, const std::string& folder_path, Walk& walk) {
  DIR* listing = fdopendir(folder_fd);
  if (!listing) {
    close(folder_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    switch (kind_of(folder_fd, *entry)) {
      case EntryKind::folder:
        enter_folder(folder_fd, entry->d_name, joined(folder_path, name), walk);
        break;
      case EntryKind::regular:
        if (auto format = image_format_of_name(name)) {
          add_image(folder_fd, entry->d_name, *format, joined(folder_path, name), walk);
        }
        break;
      case EntryKind::other:
        break;
    }
  }
  closedir(listing);
}

}  // namespace

std::string to_json_text(const ScannedImage& image) {
  nlohmann::ordered_json object;
  object["filepath"] = image.filepath;
  object["filename"] = image.filename;
  object["width"] = image.width;
  object["height"] = image.height;
  return compact_json(object);
}

std::expected<std::vector<ScannedImage>, std::string> scan_folder(const std::string& folder_path) {
  const bool nameable = !holds_nul(folder_path);
  struct stat info;
  if (!nameable || stat(folder_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected("Not a directory: " + folder_path);
  }
  Walk walk;
  const int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return walk.found;
  }
  struct stat opened;
  if (fstat(fd, &opened) == 0) {
    walk.entered.insert(id_of(opened));
  }
  collect_images(fd, folder_path, walk);
  return walk.found;
}

std::vector<Command> scan_commands() {
  return {
      make_command(
          "scan_folder",
          [](CommandContext& context, std::uint64_t window,
             std::string folder_path) -> CommandResult {
            // A page scans only a folder the open dialog gave its window for an import,
            // or the captures folder; what a scan of the chosen folder finds, links in it
            // followed, the window may then record.
            FileGrants* grants = context.file_grants;
            auto folder = resolved_path(folder_path);
            const bool chosen =
                folder && grants && grants->has_import_folder_over(window, *folder, true);
            bool captures = false;
            if (auto own = captures_dir(); own && folder && !chosen) {
              auto resolved = resolved_path(*own);
              captures = resolved && (*folder == *resolved || lies_below(*folder, *resolved));
            }
            if (!chosen && !captures) {
              return std::unexpected("Failed to scan folder " + folder_path +
                                     ": not a folder chosen for an import in this window");
            }
            auto found = scan_folder(folder_path);
            if (found && chosen) {
              std::vector<std::string> files;
              files.reserve(found->size());
              for (const ScannedImage& image : *found) {
                files.push_back(image.filepath);
              }
              grants->grant_import_files(window, files);
            }
            return reply(found);
          },
          CallingWindow{}, Required<std::string>{"folderPath", read_text}),
  };
}

}  // namespace vantrel
