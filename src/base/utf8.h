#pragma once

#include <string>
#include <string_view>

namespace vantrel {

bool is_valid_utf8(std::string_view text);

// File names on Linux are bytes; where one becomes a text for the pages, every byte
// sequence that is not UTF-8 becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace vantrel
