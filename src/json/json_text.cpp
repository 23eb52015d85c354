/*
 * Writes nlohmann documents on one line with no added white space, leaves non-ASCII characters
 * unescaped, and replaces bad UTF-8 rather than throwing.
 */
#include "json/json_text.h"

#include <nlohmann/json.hpp>

namespace vantrel {

std::string compact_json(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_quoted(std::string_view text) {
  return compact_json(nlohmann::json(text));
}

}  // namespace vantrel
