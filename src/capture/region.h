#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/bytes.h"
#include "capture/frozen_screen.h"
#include "platform/screen_source.h"

namespace vantrel {

// A rectangle in physical pixels from the captured monitor's top-left corner.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Region&) const = default;
};

// Pulls an origin past the right or bottom edge back onto the last column or row
// and cuts a size that runs past the edge. Never rejects: a zero size stays zero.
Region clamp_region(const Region& asked, std::uint32_t image_width, std::uint32_t image_height);

std::expected<Bytes, std::string> capture_region(ScreenSource& screen, const Region& asked);

// The same cut from the picture the overlay showed, `asked` being taken from the
// window's top-left as it lay on that picture.
std::expected<Bytes, std::string> capture_frozen_region(const FrozenScreen& frozen,
                                                        const Region& asked);

}  // namespace vantrel
