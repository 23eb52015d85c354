#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/png/png_codec.h"

// The first stage of the encoder: each row is filtered against the unfiltered row
// above it, so that the deflate stage finds more repetition.
namespace vantrel {

// The filter types of the PNG format, numbered as the first byte of a filtered row.
enum class FilterType : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Writes the filter type byte and the row filtered with `filter` into `out` (1 + `size`
// bytes); `above` is null for the first row. The adaptive filter picks a type per row
// as libpng does, trying each in `scratch`.
void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                std::size_t size, std::uint8_t* out, std::vector<std::uint8_t>& scratch);

}  // namespace vantrel
