#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

// What the JSON readers and writers of the program share.
namespace vantrel {

// The four characters JSON allows between tokens.
constexpr bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The compact text of a document. Invalid UTF-8 in its strings becomes U+FFFD, so a
// reply never fails on a file name the system did not write in UTF-8.
std::string compact_json(const nlohmann::json& json);
std::string compact_json(const nlohmann::ordered_json& json);

// The text as a JSON string, quoted and escaped, invalid UTF-8 replaced as above.
std::string json_quoted(std::string_view text);

}  // namespace vantrel
