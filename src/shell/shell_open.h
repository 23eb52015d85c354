#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel {

// Opens a web, mail or telephone target in the user's default application, after the
// open-URL rule; never through a command shell.
std::expected<void, std::string> open_in_browser(std::string_view target);

}  // namespace vantrel
