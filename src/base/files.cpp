#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantrel {
namespace {

std::string system_error_text(int error) {
  return std::strerror(error);
}

// Closes the descriptor and removes the temporary file unless it was handed on.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, std::string> beside(const std::filesystem::path& target) {
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
      return std::unexpected(system_error_text(errno));
    return TemporaryFile(fd, std::move(name));
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!path_.empty())
      ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Writes everything, flushes it to the disk and closes the file.
  std::expected<void, std::string> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR)
          continue;
        return std::unexpected(system_error_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_) != 0)
      return std::unexpected(system_error_text(errno));
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
      return std::unexpected(system_error_text(errno));
    return {};
  }

  // The file now lives under another name; nothing is left to remove.
  void released() { path_.clear(); }

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

}  // namespace

std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (component.empty() || component == partial.root_path())
      continue;
    if (::mkdir(partial.c_str(), 0700) == 0)
      continue;
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      continue;
    return std::unexpected(system_error_text(error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& link_or_file,
                                              std::string_view bytes) {
  // A rename replaces a link itself; writing to the file it leads to keeps a user's
  // linked settings file linked, as a plain write would.
  std::error_code unresolved;
  std::filesystem::path target = std::filesystem::canonical(link_or_file, unresolved);
  if (unresolved)
    target = link_or_file;
  auto temporary = TemporaryFile::beside(target);
  if (!temporary)
    return std::unexpected(temporary.error());
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(temporary->fd(), existing.st_mode & 07777);
  if (auto written = temporary->write_all(bytes); !written)
    return written;
  if (::rename(temporary->path().c_str(), target.c_str()) != 0)
    return std::unexpected(system_error_text(errno));
  temporary->released();
  return {};
}

std::expected<bool, std::string> create_file_once(const std::filesystem::path& target,
                                                  std::string_view bytes) {
  auto temporary = TemporaryFile::beside(target);
  if (!temporary)
    return std::unexpected(temporary.error());
  if (auto written = temporary->write_all(bytes); !written)
    return std::unexpected(written.error());
  // A hard link never replaces an existing name, unlike a rename.
  if (::link(temporary->path().c_str(), target.c_str()) != 0) {
    if (errno == EEXIST)
      return false;
    return std::unexpected(system_error_text(errno));
  }
  return true;
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so opening a pipe with no writer returns at once and is then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return std::unexpected(system_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(system_error_text(errno));
  if (S_ISDIR(status.st_mode))
    return std::unexpected(system_error_text(EISDIR));
  if (!S_ISREG(status.st_mode))
    return std::unexpected("not a regular file");
  // Read straight into the result, growing it as needed: a file may grow while it is
  // read, and some report a size they do not have (files of /proc), so the stated
  // size is only a first guess, and a bounded one.
  constexpr std::size_t first_guess_limit = std::size_t{64} << 20;
  std::string content(std::min(static_cast<std::size_t>(status.st_size), first_guess_limit) + 1,
                      '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == content.size())
      content.resize(content.size() * 2);
    const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(system_error_text(errno));
    }
    if (got == 0) {
      content.resize(have);
      return content;
    }
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace vantrel
