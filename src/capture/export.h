#pragma once

#include <expected>
#include <string>

#include "base/bytes.h"

namespace vantrel {

// Writes `bytes` unchanged to `path`, creating missing parent folders. The bytes go
// to a temporary file beside the target that is renamed over it once complete, so a
// failed write leaves any file already at `path` as it was.
std::expected<void, std::string> save_capture_to_file(const Bytes& bytes, const std::string& path);

}  // namespace vantrel
