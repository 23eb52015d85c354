#include "capture/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

std::expected<void, std::string> write_all(int fd, const Bytes& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(errno_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes, flushes to disk and closes; closes `fd` on failure too.
std::expected<void, std::string> fill_and_close(int fd, const Bytes& bytes) {
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0)
    written = std::unexpected(errno_text(errno));
  if (::close(fd) != 0 && written)
    written = std::unexpected(errno_text(errno));
  return written;
}

// A folder that refuses new files can still hold a writable file to replace;
// that file is then rewritten in place, as it was before writes became atomic.
bool folder_refuses_new_files(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

std::expected<void, std::string> write_in_place(const fs::path& target, const Bytes& bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected(errno_text(errno));
  return fill_and_close(fd, bytes);
}

std::expected<void, std::string> write_replacing(const fs::path& target, const Bytes& bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) +
                          "-" + std::to_string(attempt));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      if (exists && folder_refuses_new_files(errno))
        return write_in_place(target, bytes);
      return std::unexpected(errno_text(errno));
    }
  }
  if (fd < 0)
    return std::unexpected("no free temporary name in " + folder.string());

  // A replaced file keeps its permissions; a new one gets the usual umask-derived ones.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(errno_text(error));
  }
  auto filled = fill_and_close(fd, bytes);
  if (filled && ::rename(temporary.c_str(), target.c_str()) != 0)
    filled = std::unexpected(errno_text(errno));
  if (!filled)
    ::unlink(temporary.c_str());
  return filled;
}

}  // namespace

std::expected<void, std::string> save_capture_to_file(const Bytes& bytes, const std::string& path) {
  fs::path target(path);
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
      return std::unexpected("Failed to create directory: " + parent.string() + ": " +
                             error.message());
  }
  if (target.filename().empty() || target.filename() == "." || target.filename() == "..")
    return std::unexpected("Failed to save file: " + path + ": not a file name");

  // A link is written through, as an ordinary write would, rather than replaced.
  std::error_code error;
  if (fs::is_symlink(target, error)) {
    fs::path resolved = fs::weakly_canonical(target, error);
    if (!error)
      target = resolved;
  }
  auto saved = write_replacing(target, bytes);
  if (!saved)
    return std::unexpected("Failed to save file: " + path + ": " + saved.error());
  return {};
}

}  // namespace vantrel
