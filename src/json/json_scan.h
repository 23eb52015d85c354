#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// The members of one JSON object as slices of the original text. Values are
// validated but not parsed, so a multi-megabyte byte array is only walked once here
// and parsed once by its own reader.
struct JsonMembers {
  std::vector<std::pair<std::string, std::string_view>> members;

  // The value text of the last member with this key (JSON readers let the last
  // duplicate win), or nothing when the key is absent.
  const std::string_view* find(std::string_view key) const;
};

std::expected<JsonMembers, std::string> scan_json_object(std::string_view json);

// How far the JSON value at the start of `text` reaches, leading white space
// included, or why there is none and how far the scan got.
struct JsonScanFailure {
  std::string reason;
  std::size_t offset;
};
std::expected<std::size_t, JsonScanFailure> measure_json_value(std::string_view text);

// A short description of a JSON value for error texts: `null`, `integer 5`, `a string`...
std::string describe_json_value(std::string_view value);

}  // namespace vantrel
