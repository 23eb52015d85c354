#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/byte_json.h"

// Reply writers: every command answers the JSON text of its result. Modules add a
// `to_json_text` overload for each record they own, found by argument lookup.
namespace vantrel {

using CommandResult = std::expected<std::string, std::string>;

std::string to_json_text(std::nullptr_t);
std::string to_json_text(bool value);
std::string to_json_text(const std::string& text);
std::string to_json_text(const Bytes& bytes);
std::string to_json_text(const std::vector<Bytes>& list);

template <typename T>
std::string to_json_text(const std::optional<T>& value) {
  return value ? to_json_text(*value) : std::string("null");
}

template <typename T>
std::string to_json_text(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ',';
    out += to_json_text(items[i]);
  }
  out += ']';
  return out;
}

template <typename T>
CommandResult reply(const std::expected<T, std::string>& result) {
  if (!result)
    return std::unexpected(result.error());
  return to_json_text(*result);
}

inline CommandResult reply(const std::expected<void, std::string>& result) {
  if (!result)
    return std::unexpected(result.error());
  return std::string("null");
}

}  // namespace vantrel
