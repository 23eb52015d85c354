#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "capture/png/png_codec.h"

// The second stage of the encoder: the filtered rows as one zlib stream.
namespace vantrel {

// The image is cut into bands of rows, each filtered and deflated on a thread of its
// own into a piece of the stream, the way pigz splits a file. Each band is primed with
// the 32 KiB of filtered data before it, so the split costs next to nothing in size.
// Threads live only inside one call and share nothing.
//
// The stream comes in the pieces it was made in, in order (the zlib header, one piece
// a band, the checksum), so that the file around it is written with one copy.
struct StreamPiece {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
using ZlibStream = std::vector<StreamPiece>;

std::expected<ZlibStream, std::string> deflate_image(const RgbaImage& image,
                                                     const PngSettings& settings);

}  // namespace vantrel
