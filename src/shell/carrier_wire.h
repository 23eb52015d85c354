#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

// What both ends of the bridge's byte carrier share: the program and the carrier's
// page end, which WebKit loads into the pages' web processes apart from it. A request
// and its answer are WebKit user messages whose parameters are `(su)`, a header text
// and the number of byte buffers; each buffer travels as a memory file beside the
// message: the sender writes the bytes into it once, the receiver reads them once into
// memory of its own.
namespace vantrel::carrier_wire {

inline constexpr char request_message[] = "vantrel:request";
inline constexpr char reply_message[] = "vantrel:reply";

// The most files one message carries: WebKit drops a message that brings 253 or more
// (the kernel's bound on files beside one message is 253) and never answers it. Values
// with more byte buffers travel with their bytes inside the text, as numbers.
inline constexpr std::size_t max_message_files = 252;

// The most bytes one request carries, in all its buffers together: the bound of the
// program's file reads, and no more than the program takes into memory for one page.
inline constexpr std::size_t max_carried_bytes = std::size_t{512} << 20;

// A new memory file holding the bytes, sealed against change; -1 when none can be made.
inline int write_memory_file(const void* data, std::size_t size) {
  const int file = memfd_create("vantrel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file < 0) {
    return -1;
  }
  const auto* from = static_cast<const std::uint8_t*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t step = pwrite(file, from + written, size - written, static_cast<off_t>(written));
    if (step < 0 && errno == EINTR) {
      continue;
    }
    if (step <= 0) {
      close(file);
      return -1;
    }
    written += static_cast<std::size_t>(step);
  }
  fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return file;
}

inline std::optional<std::size_t> memory_file_size(int file) {
  struct stat status {};
  if (fstat(file, &status) != 0 || status.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(status.st_size);
}

// Reads exactly `size` bytes from the start of the file.
inline bool read_memory_file(int file, void* into, std::size_t size) {
  auto* to = static_cast<std::uint8_t*>(into);
  std::size_t read_so_far = 0;
  while (read_so_far < size) {
    const ssize_t step =
        pread(file, to + read_so_far, size - read_so_far, static_cast<off_t>(read_so_far));
    if (step < 0 && errno == EINTR) {
      continue;
    }
    if (step <= 0) {
      return false;
    }
    read_so_far += static_cast<std::size_t>(step);
  }
  return true;
}

}  // namespace vantrel::carrier_wire
