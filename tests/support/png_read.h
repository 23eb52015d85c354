#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/rgba_image.h"

namespace vantrel::testing {

// Decodes a PNG the way an independent reader would: it must be 8-bit RGBA on disk.
std::expected<RgbaImage, std::string> read_rgba8_png(const std::vector<std::uint8_t>& bytes);

// Decodes any PNG into 8-bit RGBA pixels, opaque where it has no alpha.
std::expected<RgbaImage, std::string> read_png_as_rgba8(const std::vector<std::uint8_t>& bytes);

// A picture where every pixel tells where it came from: red and green are x and y
// (mod 256), blue mixes both, alpha as given.
RgbaImage coordinate_pattern(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255);

}  // namespace vantrel::testing
