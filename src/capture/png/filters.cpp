/*
 * Produces PNG filtered scanlines for 4-byte pixels. apply_filter writes one filter type into the
 * type byte and the size bytes after it, using paeth_predictor for Paeth. filter_row either
 * forwards a fixed type or tries all five in scratch and keeps the cheapest in out. The arithmetic
 * is modulo 256 through uint8 casts. The caller passes the unfiltered previous row, or null for
 * the first row.
 */
#include "capture/png/filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantrel {
namespace {

// The order matters: ties keep the earlier type, so None wins a tie.
constexpr std::array all_types = {FilterType::none, FilterType::sub, FilterType::up,
                                  FilterType::average, FilterType::paeth};

// Branch-free, so the row loop stays tight.
inline std::uint8_t paeth_predictor(int left, int above, int upper_left) {
  // With p = left + above - upper_left, these are |p - left|, |p - above| and |p - upper_left|.
  // For left 10, above 20, upper_left 15 they are 5, 5 and 0, so 15 is returned.
  const int to_left = std::abs(above - upper_left);
  const int to_above = std::abs(left - upper_left);
  const int to_upper_left = std::abs(left + above - 2 * upper_left);
  // A tie between left and above goes to left; upper_left is chosen only when strictly nearer than
  // both.
  const int left_or_above = to_above < to_left ? above : left;
  const int nearer = std::min(to_left, to_above);
  return static_cast<std::uint8_t>(to_upper_left < nearer ? upper_left : left_or_above);
}

// The first pixel has nothing to its left; the first row nothing above it.
void apply_filter(FilterType type, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t size, std::uint8_t* out) {
  // Four bytes a pixel, so the left neighbour of a byte is four bytes back.
  constexpr std::size_t bpp = 4;
  if (above == nullptr) {
    // With zeros above, Up predicts zero and Paeth the left neighbour: that is
    // None and Sub, written as such.
    if (type == FilterType::up) {
      type = FilterType::none;
    } else if (type == FilterType::paeth) {
      type = FilterType::sub;
    }
  }
  // Written after the remapping, so the decoder sees the type actually used.
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* filtered = out + 1;
  // The first pixel's bytes, capped for rows shorter than one pixel.
  const std::size_t head = std::min(bpp, size);
  switch (type) {
    case FilterType::none:
      std::memcpy(filtered, row, size);
      return;
    case FilterType::sub:
      std::memcpy(filtered, row, head);
      for (std::size_t i = bpp; i < size; ++i) {
        // The cast wraps: 5 minus a left of 10 gives 251.
        filtered[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      }
      return;
    case FilterType::up:
      // `above` is not null here, because Up without a row above became None.
      for (std::size_t i = 0; i < size; ++i) {
        filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      }
      return;
    case FilterType::average:
      for (std::size_t i = 0; i < head; ++i) {
        // For the first pixel the left is zero, so the prediction is floor(above / 2).
        filtered[i] = static_cast<std::uint8_t>(row[i] - (above != nullptr ? above[i] / 2 : 0));
      }
      for (std::size_t i = bpp; i < size; ++i) {
        const int up = above != nullptr ? above[i] : 0;
        // The sum is taken in int, so 200 + 100 halves to 150 instead of wrapping first.
        filtered[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + up) / 2);
      }
      return;
    case FilterType::paeth:
      for (std::size_t i = 0; i < head; ++i) {
        // For the first pixel left and upper_left are zero, and Paeth then predicts the byte
        // above.
        filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      }
      for (std::size_t i = bpp; i < size; ++i) {
        filtered[i] = static_cast<std::uint8_t>(
            row[i] - paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
      }
      return;
  }
}

}  // namespace

// libpng's heuristic for choosing per row: the smallest sum of the filtered bytes
// read as signed values.
void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                std::size_t size, std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
  // Fixed filters return here; only the adaptive filter falls through to the search.
  switch (filter) {
    case PngFilter::none:
      out[0] = static_cast<std::uint8_t>(FilterType::none);
      std::memcpy(out + 1, row, size);
      return;
    case PngFilter::sub:
      return apply_filter(FilterType::sub, row, above, size, out);
    case PngFilter::up:
      return apply_filter(FilterType::up, row, above, size, out);
    case PngFilter::average:
      return apply_filter(FilterType::average, row, above, size, out);
    case PngFilter::paeth:
      return apply_filter(FilterType::paeth, row, above, size, out);
    case PngFilter::adaptive:
      break;
  }
  // Resized once to a row; the same buffer is reused from row to row.
  scratch.resize(size + 1);
  // Starts at the maximum so the first type tried always wins.
  std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
  for (FilterType type : all_types) {
    apply_filter(type, row, above, size, scratch.data());
    std::uint64_t cost = 0;
    for (std::size_t i = 1; i <= size; ++i) {
      // Read as signed, 255 costs 1 and 128 costs 128, so small changes either way are cheap.
      cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(scratch[i])));
    }
    if (cost < best_cost) {
      best_cost = cost;
      // Copies the type byte as well; a later cheaper type overwrites it.
      std::memcpy(out, scratch.data(), size + 1);
    }
  }
}

}  // namespace vantrel
