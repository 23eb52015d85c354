#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/screen_source.h"

namespace vantrel {

// The monitor that region and full-screen captures read: the primary one, which
// the selection overlay covers, else the first listed.
std::optional<Monitor> choose_capture_monitor(const std::vector<Monitor>& monitors);

// The whole image of the chosen monitor.
std::expected<RgbaImage, std::string> grab_capture_monitor(ScreenSource& screen);

std::expected<Bytes, std::string> capture_fullscreen(ScreenSource& screen);

}  // namespace vantrel
