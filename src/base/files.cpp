/*
 * Provides POSIX file helpers: replacing a file through a temporary written beside it, creating a
 * file only while its name is free, reading whole regular files under a size limit, and resolving
 * and comparing paths. TemporaryFile makes the uniquely named temporary. Stager checks the target
 * and fills the temporary, then hands it to StagedReplacement, whose commit renames it over the
 * target and whose destructor removes it if it is never committed. Reads go through
 * open_regular_file and one templated reader shared by the string and byte forms.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/utf8.h"

namespace vantrel {
namespace {

std::string system_error_text(int error) {
  return std::strerror(error);
}

// Writes everything, flushes it to the disk and closes the descriptor, on failure too.
std::expected<void, std::string> fill_and_close(int fd, std::string_view bytes) {
  // Short writes loop on the remaining bytes, and EINTR is retried. fsync before close puts the
  // data on disk before a caller renames the file. The descriptor is closed on every path, and the
  // first error met is the one returned.
  std::expected<void, std::string> filled;
  while (filled && !bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno != EINTR) {
      filled = std::unexpected(system_error_text(errno));
    }
  }
  if (filled && ::fsync(fd) != 0) {
    filled = std::unexpected(system_error_text(errno));
  }
  if (::close(fd) != 0 && filled) {
    filled = std::unexpected(system_error_text(errno));
  }
  return filled;
}

// A new file beside the target under a name of its own. It is removed again unless
// it was handed on under the target's name.
class TemporaryFile {
 public:
  // The cause of a failure is the errno of creating the file.
  static std::expected<TemporaryFile, int> beside(const std::filesystem::path& target,
                                                  mode_t mode) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // For target "/d/a.txt" in process 42, names look like "/d/.a.txt.part-42-0". O_EXCL makes
    // open fail rather than reuse an existing name, so the next number is tried, up to 100
    // attempts.
    const std::string stem =
        "." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = folder / (stem + std::to_string(attempt));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        return TemporaryFile(fd, std::move(path));
      }
      if (errno != EEXIST) {
        return std::unexpected(errno);
      }
    }
    // EEXIST here means all 100 names were taken, which temporary_file_failure reports as no free
    // name.
    return std::unexpected(EEXIST);
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  // Closes the descriptor unless write_all took it, and removes the file unless released cleared
  // the path.
  ~TemporaryFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::expected<void, std::string> write_all(std::string_view bytes) {
    // The descriptor is taken out before filling, so fill_and_close closes it exactly once, even
    // on failure.
    return fill_and_close(std::exchange(fd_, -1), bytes);
  }

  // The file now lives under another name; nothing is left to remove.
  void released() { path_.clear(); }

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

std::string temporary_file_failure(const std::filesystem::path& target, int error) {
  if (error == EEXIST) {
    const auto folder = target.has_parent_path() ? target.parent_path().string() : ".";
    return "no free temporary name in " + folder;
  }
  return system_error_text(error);
}

bool folder_refuses_new_files(int error) {
  // These are the errors that refuse a new entry in the folder. They are what lets replace_file
  // fall back to writing the existing file.
  return error == EACCES || error == EPERM || error == EROFS;
}

std::expected<void, std::string> rewrite_in_place(const std::filesystem::path& target,
                                                  std::string_view bytes, mode_t mode) {
  // Writes the target itself, so its inode and links are kept. A failure part way leaves the file
  // truncated or partly written.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return std::unexpected(system_error_text(errno));
  }
  return fill_and_close(fd, bytes);
}

}  // namespace

std::expected<void, std::string> create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    // The root, and the empty last component of a path that ends in a separator, are skipped. For
    // "/a/b/", the calls are mkdir("/a") and then mkdir("/a/b").
    if (component.empty() || component == partial.root_path()) {
      continue;
    }
    if (::mkdir(partial.c_str(), mode) == 0) {
      continue;
    }
    const int error = errno;
    struct stat status {};
    // An existing entry is accepted only if stat, which follows links, finds a folder. Anything
    // else already there is reported as ENOTDIR.
    if (error == EEXIST && ::stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    return std::unexpected(system_error_text(error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

// Why a replacement could not be staged; `target` is the file it was for, and
// `folder_refused` says that a regular file is there and the folder took no new one.
struct StageFailure {
  std::string text;
  std::filesystem::path target;
  bool folder_refused = false;
};

class Stager {
 public:
  static std::expected<StagedReplacement, StageFailure> stage(
      const std::filesystem::path& link_or_file, std::string_view bytes,
      const ReplaceOptions& options) {
    // A rename replaces a link itself; writing to the file it leads to keeps a user's
    // linked file linked, as a plain write would.
    std::filesystem::path target = link_or_file;
    if (options.through_links) {
      std::error_code unresolved;
      // canonical fails, for example, when the path does not exist. The given path is then used as
      // it stands.
      target = std::filesystem::canonical(link_or_file, unresolved);
      if (unresolved) {
        target = link_or_file;
      }
    }
    struct stat existing {};
    // lstat does not follow a final link. So a link that was not resolved is seen as a link, and
    // the later rename replaces the link itself.
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
      return std::unexpected(StageFailure{system_error_text(EISDIR), target});
    }
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      return std::unexpected(StageFailure{"not a regular file", target});
    }
    // Only an existing regular file counts as replaced. Its permission bits are copied to the
    // temporary, and only in that case may a refused folder allow the in-place fallback.
    const bool replaces_file = exists && S_ISREG(existing.st_mode);
    auto temporary = TemporaryFile::beside(target, options.new_file_mode);
    if (!temporary) {
      return std::unexpected(
          StageFailure{temporary_file_failure(target, temporary.error()), target,
                       replaces_file && folder_refuses_new_files(temporary.error())});
    }
    if (replaces_file && ::fchmod(temporary->fd(), existing.st_mode & 07777) != 0) {
      return std::unexpected(StageFailure{system_error_text(errno), target});
    }
    if (auto written = temporary->write_all(bytes); !written) {
      return std::unexpected(StageFailure{written.error(), target});
    }
    StagedReplacement staged(temporary->path(), target);
    // From here on, the StagedReplacement rather than the TemporaryFile removes the temporary if
    // it is never committed.
    temporary->released();
    return staged;
  }
};

StagedReplacement::StagedReplacement(std::string temporary, std::filesystem::path target)
    : temporary_(std::move(temporary)), target_(std::move(target)) {}

StagedReplacement::StagedReplacement(StagedReplacement&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), target_(std::move(other.target_)) {}

StagedReplacement::~StagedReplacement() {
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  }
}

std::expected<void, std::string> StagedReplacement::commit() {
  // The temporary sits in the target's folder, so the rename swaps the target in one step, and
  // readers see either the old content or the new. On failure, the temporary stays in place and
  // the destructor removes it.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  temporary_.clear();
  return {};
}

std::expected<StagedReplacement, std::string> stage_replacement(const std::filesystem::path& target,
                                                                std::string_view bytes,
                                                                const ReplaceOptions& options) {
  auto staged = Stager::stage(target, bytes, options);
  if (!staged) {
    // Only the message is kept here; the fallback details in StageFailure are used by replace_file
    // alone.
    return std::unexpected(std::move(staged.error().text));
  }
  return std::move(*staged);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& link_or_file,
                                              std::string_view bytes,
                                              const ReplaceOptions& options) {
  auto staged = Stager::stage(link_or_file, bytes, options);
  if (!staged) {
    if (staged.error().folder_refused && options.rewrite_in_place_when_folder_refuses) {
      // The fallback writes the given bytes straight into the resolved target, without a
      // temporary.
      return rewrite_in_place(staged.error().target, bytes, options.new_file_mode);
    }
    return std::unexpected(std::move(staged.error().text));
  }
  return staged->commit();
}

std::expected<bool, std::string> create_file_once(const std::filesystem::path& target,
                                                  std::string_view bytes) {
  // The temporary is never released, so its name is removed on every path. After a successful
  // link, the data stays under the target's name.
  auto temporary = TemporaryFile::beside(target, 0600);
  if (!temporary) {
    return std::unexpected(temporary_file_failure(target, temporary.error()));
  }
  if (auto written = temporary->write_all(bytes); !written) {
    return std::unexpected(written.error());
  }
  // A hard link never replaces an existing name, unlike a rename.
  if (::link(temporary->path().c_str(), target.c_str()) != 0) {
    // Another file already holds the name. It is left untouched, and false says that nothing was
    // created.
    if (errno == EEXIST) {
      return false;
    }
    return std::unexpected(system_error_text(errno));
  }
  return true;
}

namespace {

// This is one below SIZE_MAX, so max_bytes + 1 cannot wrap to zero; with no limit, the growth cap
// is SIZE_MAX.
constexpr std::size_t no_limit = static_cast<std::size_t>(-1) - 1;

std::string larger_than(std::size_t max_bytes) {
  // The size is given in whole MiB, rounded down, so a limit of 5,000,000 bytes reads "4 MiB".
  return "file is larger than " + std::to_string(max_bytes >> 20) + " MiB";
}

// Reads straight into the result, growing it as needed: a file may grow while it is
// read, and some report a size they do not have (files of /proc), so the stated size
// is only a first guess. The buffer never grows past one byte over `max_bytes`, which
// is how a file over the limit shows.
template <typename Buffer>
std::expected<Buffer, std::string> read_whole_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) {
    return std::unexpected(std::move(file.error()));
  }
  const int fd = file->fd();
  const auto stated = static_cast<std::size_t>(file->size());
  if (stated > max_bytes) {
    return std::unexpected(larger_than(max_bytes));
  }
  // Without a limit the stated size is trusted only up to 64 MiB, so a file that
  // claims a huge size costs no huge buffer before a byte is read.
  constexpr std::size_t smallest_guess = 4096;
  const std::size_t trusted = max_bytes == no_limit ? std::size_t{64} << 20 : max_bytes + 1;
  // One byte over the stated size lets the read that finds the end fit without growing the buffer.
  // A stated size of 10 bytes gives 4,096; a stated 100,000 under a 1 MiB limit gives 100,001; and
  // a file stating 1 GiB with no limit starts at 64 MiB.
  Buffer content(std::min(std::max(stated + 1, smallest_guess), trusted), 0);
  std::size_t have = 0;
  for (;;) {
    if (have == content.size()) {
      // The buffer fills to max_bytes + 1 only when the file holds more than max_bytes. For
      // example, with a limit of 1,000 the buffer is 1,001 bytes, and a 1,001st byte means
      // failure.
      if (have > max_bytes) {
        return std::unexpected(larger_than(max_bytes));
      }
      // The buffer doubles each time, capped at one byte over the limit.
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(system_error_text(errno));
    }
    if (got == 0) {
      content.resize(have);
      return content;
    }
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::expected<std::vector<std::uint8_t>, std::string> ReadableFile::read_part(
    std::uint64_t offset, std::size_t length) const {
  // pread leaves the file offset alone, so parts may be read in any order. A result shorter than
  // length means the file ended first, and an offset past the end gives an empty part.
  std::vector<std::uint8_t> part(length);
  std::size_t have = 0;
  while (have < length) {
    const ssize_t got =
        ::pread(fd_, part.data() + have, length - have, static_cast<off_t>(offset + have));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(system_error_text(errno));
    }
    if (got == 0) {
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  part.resize(have);
  return part;
}

std::expected<ReadableFile, std::string> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so opening a pipe with no writer returns at once and is then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::unexpected(system_error_text(errno));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_error_text(error));
  }
  // Wrapping the descriptor before the type checks lets its destructor close it when the file is
  // refused.
  ReadableFile file(fd, static_cast<std::uint64_t>(status.st_size));
  if (S_ISDIR(status.st_mode)) {
    return std::unexpected(system_error_text(EISDIR));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected("not a regular file");
  }
  return file;
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  return read_whole_regular_file<std::string>(path, no_limit);
}

std::expected<std::vector<std::uint8_t>, std::string> read_regular_file_bytes(
    const std::filesystem::path& path, std::size_t max_bytes) {
  return read_whole_regular_file<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  return read_text_file(path, no_limit);
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) {
  auto content = read_whole_regular_file<std::string>(path, max_bytes);
  if (!content) {
    return content;
  }
  // The size limit is applied while reading, before the UTF-8 check.
  if (!is_valid_utf8(*content)) {
    return std::unexpected("stream did not contain valid UTF-8");
  }
  return content;
}

std::expected<std::filesystem::path, std::string> resolved_path(const std::filesystem::path& path) {
  // A path holding a NUL byte is refused before it reaches calls that would cut it at the NUL.
  if (holds_nul(path.native())) {
    return std::unexpected(std::string(nul_in_path));
  }
  std::error_code failed;
  // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
  // written, so a path that does not exist yet still resolves.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failed);
  if (failed) {
    return std::unexpected(failed.message());
  }
  if (resolved.is_relative()) {
    resolved = std::filesystem::absolute(resolved, failed);
    if (failed) {
      return std::unexpected(failed.message());
    }
  }
  // Removes any "." and ".." left in the unresolved tail.
  resolved = resolved.lexically_normal();
  // "/a/b/" is the folder "/a/b".
  if (resolved.filename().empty() && resolved.has_relative_path()) {
    // The root "/" also has an empty filename but no relative path, so it is kept as it is.
    resolved = resolved.parent_path();
  }
  return resolved;
}

bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Whole components are compared, so "/ab" does not lie below "/a".
  auto inside = path.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++inside) {
    // A folder named with a final separator ends in an empty component.
    if (part->empty() && std::next(part) == folder.end()) {
      break;
    }
    if (inside == path.end() || *inside != *part) {
      return false;
    }
  }
  // At least one non-empty component must follow, so a folder does not lie below itself. With
  // folder "/a/", the path "/a/b" lies below it, while "/a" and "/a/" do not.
  return inside != path.end() && !inside->empty();
}

}  // namespace vantrel
