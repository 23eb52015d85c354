#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Whole-file reads and writes for the library, the settings and exports. Every error
// is the system's description of the cause, for the caller to put after its own words.
namespace vantrel {

// Creates the folder and every missing parent with the permission bits `mode`, less
// the umask. An existing folder is no error.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder, mode_t mode);

// Folders readable by the user alone.
inline std::expected<void, std::string> create_private_folders(
    const std::filesystem::path& folder) {
  return create_folders(folder, 0700);
}

struct ReplaceOptions {
  // The permission bits of a file that does not exist yet, less the umask. The
  // default keeps a new file to the user alone.
  mode_t new_file_mode = 0600;
  // A folder that refuses new files can still hold a writable file to replace; when
  // set, that file is rewritten in place (not in one step) rather than refused.
  bool rewrite_in_place_when_folder_refuses = false;
  // When set, a symbolic link at the target leads to the file to replace; otherwise
  // the link itself is replaced and what it leads to stays untouched.
  bool through_links = true;
};

// Replaces the file's content as a whole: the bytes go to a temporary file beside it,
// which is then renamed over the target, so a full disk or a crash leaves the old
// file or the new one, never a part. A replaced file keeps its permissions. Only a
// regular file (or a link, see `through_links`) is replaced: a folder, a pipe or a
// device under the name is refused, never swapped for a file.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes,
                                              const ReplaceOptions& options = {});

// A replacement written and flushed to the disk beside its target, put in its place
// only by `commit`, in one step; dropped uncommitted, it leaves nothing behind. So a
// writer can look at the target once more between the slow write and the swap.
class StagedReplacement {
 public:
  StagedReplacement(StagedReplacement&& other) noexcept;
  StagedReplacement& operator=(StagedReplacement&&) = delete;
  ~StagedReplacement();

  // Renames the staged file over the target.
  std::expected<void, std::string> commit();

 private:
  friend class Stager;
  StagedReplacement(std::string temporary, std::filesystem::path target);

  std::string temporary_;
  std::filesystem::path target_;
};

// The first half of `replace_file`, with the same checks of the target; a folder that
// refuses new files refuses the staging too (a rewrite in place is never staged).
std::expected<StagedReplacement, std::string> stage_replacement(const std::filesystem::path& target,
                                                                std::string_view bytes,
                                                                const ReplaceOptions& options = {});

// Writes a file that must not exist yet, complete or not at all, readable by the user
// alone. False when another writer made it first; its content is then left as that
// writer made it.
std::expected<bool, std::string> create_file_once(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The whole content of a regular file. Anything else (a folder, a pipe, a device) is
// refused without reading, so it can neither block nor deliver endless data.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// The same as bytes, read straight into the result so that a read takes about the
// file's size in memory. A file of more than `max_bytes` (a whole number of MiB) is
// refused with "file is larger than <n> MiB".
std::expected<std::vector<std::uint8_t>, std::string> read_regular_file_bytes(
    const std::filesystem::path& path, std::size_t max_bytes);

// A regular file open for reading, closed when the object goes.
class ReadableFile {
 public:
  ReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&&) = delete;
  ~ReadableFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

  // `length` bytes from `offset`, fewer when the file ends first.
  std::expected<std::vector<std::uint8_t>, std::string> read_part(std::uint64_t offset,
                                                                  std::size_t length) const;

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens a regular file for reading; anything else (a folder, a pipe, a device) is
// refused without reading, so it can neither block nor deliver endless data.
std::expected<ReadableFile, std::string> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file that holds UTF-8 text; other bytes fail with
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The same of a file of at most `max_bytes` (a whole number of MiB); a larger one is
// refused unread with "file is larger than <n> MiB".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes);

// A path with a NUL byte in it would end early at the system's interface and name
// another file, so every path from outside is refused when this holds.
inline bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

inline constexpr std::string_view nul_in_path = "path contains a NUL byte";

// The path as the system would follow it: absolute, with every link and "." or ".."
// of its existing part resolved and the rest made plain, so that a judgement of
// where it lies cannot be led astray by a link or a climb.
std::expected<std::filesystem::path, std::string> resolved_path(const std::filesystem::path& path);

// Whether `path` lies below `folder`, both resolved, comparing whole components.
bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// Image bytes as the character view the writers take.
inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vantrel
