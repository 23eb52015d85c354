#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Small image files made byte by byte: each carries a well-formed header and, where
// cheap, enough pixel data for a real decoder to open it.
namespace vantrel::fixtures {

using Bytes = std::string;

// A complete RGB PNG of the given size, all pixels black.
Bytes png(std::uint32_t width, std::uint32_t height);

// A baseline JPEG header up to its scan, with `metadata_size` bytes of APP1 and APP2
// segments before the frame header; `frame_marker` picks the kind of frame (0xC0
// baseline, 0xC2 progressive).
Bytes jpeg(std::uint32_t width, std::uint32_t height, std::size_t metadata_size = 0,
           unsigned char frame_marker = 0xC0);

// A complete GIF whose logical screen has the given size, holding one 1 x 1 frame.
Bytes gif(std::uint32_t width, std::uint32_t height);

// A complete 24-bit BMP with a 40-byte info header; a negative height stores the
// rows top-down.
Bytes bmp(std::int32_t width, std::int32_t height);

// A BMP with the 12-byte info header of the oldest form.
Bytes bmp_core(std::uint16_t width, std::uint16_t height);

// The first bytes of a WebP file in each of its three forms.
Bytes webp_lossy(std::uint32_t width, std::uint32_t height);
Bytes webp_lossless(std::uint32_t width, std::uint32_t height);
Bytes webp_extended(std::uint32_t width, std::uint32_t height);

void write_file(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace vantrel::fixtures
