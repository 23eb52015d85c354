#pragma once

#include <expected>
#include <string>

#include "base/bytes.h"
#include "platform/clipboard_writer.h"

namespace vantrel {

// Puts the picture in `image_bytes` (any format the desktop can read) on the clipboard.
std::expected<void, std::string> copy_image_to_clipboard(ClipboardWriter& clipboard,
                                                         const Bytes& image_bytes);

}  // namespace vantrel
