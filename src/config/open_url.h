#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel {

// The shell's open command accepts only web, mail and telephone targets.
inline constexpr std::string_view open_target_pattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

std::expected<void, std::string> check_open_target(std::string_view target);

}  // namespace vantrel
