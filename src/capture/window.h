#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/screen_source.h"

namespace vantrel {

// The first window, in the list's order, with a title, not minimised, and whose
// title does not contain "Vantrel" (case-sensitive: "vantrel" may be chosen).
std::optional<WindowInfo> pick_capture_window(const std::vector<WindowInfo>& windows);

std::expected<Bytes, std::string> capture_active_window(ScreenSource& screen);

}  // namespace vantrel
