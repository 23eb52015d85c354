// Arbitrary file contents through the image header readers: the first byte picks the
// format the file's extension would name, the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "library/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0 || size == 0) {
    return 0;
  }
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) {
    return 0;
  }
  const auto format = static_cast<vantrel::ImageFormat>(data[0] % 5);
  auto image = vantrel::read_image_size(fd, format);
  // A size is only ever read from a file that has room for its header.
  if (image && size - 1 < 10) {
    __builtin_trap();
  }
  return 0;
}
