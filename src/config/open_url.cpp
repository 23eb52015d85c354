/*
 * Checks an open target against open_target_pattern, which is compiled once on the first call.
 * When the target does not match, it returns an error text naming the pattern.
 */
#include "config/open_url.h"

#include <regex>

namespace vantrel {

std::expected<void, std::string> check_open_target(std::string_view target) {
  static const std::regex pattern{std::string(open_target_pattern), std::regex::ECMAScript};
  if (std::regex_search(target.begin(), target.end(), pattern)) {
    return {};
  }
  return std::unexpected(
      "Scoped command argument at position 0 was found, but failed regex "
      "validation " +
      std::string(open_target_pattern));
}

}  // namespace vantrel
