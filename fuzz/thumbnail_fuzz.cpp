// Arbitrary file contents through the thumbnail maker's PNG path: the first four
// bytes give the box's sides, two each, the rest is the file. Other formats are
// refused here, as the fuzz build has no image decoder of the system's. The chunks'
// checksums are set right before the file is read, or nearly every change to a chunk
// would stop at its checksum.
#include <zlib.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/thumbnail.h"

namespace {

void set_checksums(vantrel::Bytes& file) {
  std::size_t at = 8;  // past the signature
  while (at + 12 <= file.size()) {
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (length > file.size() - at - 12) {
      return;
    }
    const std::uint8_t* typed = file.data() + at + 4;
    const auto checksum = static_cast<std::uint32_t>(crc32(0, typed, length + 4));
    std::uint8_t* out = file.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    }
    at += 12 + length;
  }
}

class NoDecoder : public vantrel::ImageDecoder {
 public:
  std::expected<vantrel::ImageSize, std::string> picture_size(
      std::span<const std::uint8_t>) const override {
    return std::unexpected("not a PNG read row by row");
  }
  std::expected<vantrel::RgbaImage, std::string> decode_at_size(
      std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
      const std::stop_token&) const override {
    return std::unexpected("not a PNG read row by row");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  auto side = [](const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 8 | at[1]) % vantrel::max_thumbnail_side + 1;
  };
  const NoDecoder decoder;
  vantrel::Bytes file(data + 4, data + size);
  set_checksums(file);
  auto made = vantrel::make_thumbnail_from_bytes(decoder, file, side(data), side(data + 2));
  // Whether made or the file itself, what is answered is a PNG.
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (made && (made->size() < sizeof signature ||
               std::memcmp(made->data(), signature, sizeof signature) != 0)) {
    __builtin_trap();
  }
  return 0;
}
