#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "capture/png/deflate.h"

// The last stage of the encoder: the file around the zlib stream.
namespace vantrel {

// The signature, the header of a truecolour image with alpha at 8 bits a channel,
// the stream in IDAT chunks of a megabyte and the end chunk, written by libpng.
std::expected<std::vector<std::uint8_t>, std::string> write_png_chunks(
    std::uint32_t width, std::uint32_t height, const ZlibStream& zlib_stream);

}  // namespace vantrel
