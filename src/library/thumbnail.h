#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "commands/dispatcher.h"
#include "library/image_header.h"
#include "platform/image_decoder.h"

// Small pictures of library files for the Media Library's cards, made without the
// whole picture ever in memory where the format allows.
namespace vantrel {

// The largest box side a thumbnail is asked for, in device pixels.
inline constexpr std::uint32_t max_thumbnail_side = 4096;

// The most pixels a picture may have to be made into a thumbnail (8192 x 8192): every
// one of them is decoded, so this bounds the time and, where a decoder holds the
// whole picture, the memory one thumbnail costs.
inline constexpr std::uint64_t max_thumbnail_pixels = std::uint64_t{1} << 26;

// The size that covers a box of `box_width` x `box_height` in the picture's own
// shape, never larger than the picture.
ImageSize cover_size(ImageSize picture, std::uint32_t box_width, std::uint32_t box_height);

// A PNG of the picture in the file at the cover size of the box, or the picture's
// bytes as the file holds them when it is no larger than that and no heavier than
// its pixels (else it is encoded afresh). Only a PNG, JPEG, GIF, BMP or WebP picture
// is taken, and of its file only the part its picture reaches over (`picture_extent`),
// read once its header shows it within the pixel bound. PNGs are shrunk row by row
// as they are decoded, other formats by `decoder`. Once `stop` is asked for, a PNG
// gives up at its next row, another picture before the next part of its file.
std::expected<Bytes, std::string> make_thumbnail(const ImageDecoder& decoder,
                                                 std::string_view filepath, std::uint32_t box_width,
                                                 std::uint32_t box_height,
                                                 std::stop_token stop = {});

// The same of a file's bytes, which arrive from outside and may hold anything; an
// error says what is wrong with the bytes and names no file.
std::expected<Bytes, std::string> make_thumbnail_from_bytes(const ImageDecoder& decoder, Bytes file,
                                                            std::uint32_t box_width,
                                                            std::uint32_t box_height,
                                                            std::stop_token stop = {});

// `read_thumbnail`, which runs on a worker thread.
std::vector<Command> thumbnail_commands();

}  // namespace vantrel
