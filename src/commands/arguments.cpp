/*
 * Turns the JSON text of single argument values into strings, u32s and byte arrays, and holds one
 * request's argument object. Readers use nlohmann's non-throwing parse, so bad JSON gives a
 * refusal rather than an exception. ArgumentRequest scans its object on the first value_of and
 * caches the members or the error. A byte argument that came raw is moved out of the shared
 * RawArguments instead of being parsed.
 */
#include "commands/arguments.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "json/byte_json.h"

namespace vantrel {

std::expected<std::string, std::string> read_text(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded()) {
    return std::unexpected("invalid JSON, expected a string");
  }
  if (!value.is_string()) {
    return std::unexpected("invalid type: " + describe_json_value(json) + ", expected a string");
  }
  return value.get<std::string>();
}

std::expected<std::uint32_t, std::string> read_u32(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded()) {
    return std::unexpected("invalid JSON, expected u32");
  }
  // Unsigned values are checked against 2^32−1: 4294967295 passes, while 4294967296 is refused as
  // a bad value.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    return std::unexpected("invalid value: " + describe_json_value(json) + ", expected u32");
  }
  // Only negative integers reach this, since unsigned ones returned above: -1 has the right type
  // but a bad value.
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: " + describe_json_value(json) + ", expected u32");
  }
  // An integer too large for 64 bits arrives as a float; it is still an integer.
  if (value.is_number_float() && json.find_first_of(".eE") == std::string_view::npos) {
    return std::unexpected("invalid value: " + describe_json_value(json) + ", expected u32");
  }
  // Whatever remains, such as 1.5, a string or null, has the wrong type altogether.
  return std::unexpected("invalid type: " + describe_json_value(json) + ", expected u32");
}

std::expected<Bytes, std::string> read_bytes(std::string_view json) {
  return read_byte_array(json);
}

std::expected<std::vector<Bytes>, std::string> read_bytes_list(std::string_view json) {
  return read_byte_array_list(json);
}

ArgumentRequest::ArgumentRequest(std::string_view command, std::string_view arguments_json,
                                 RawArguments* raw, std::uint64_t caller_window)
    : command_(command),
      arguments_json_(arguments_json),
      raw_(raw),
      caller_window_(caller_window) {}

// Marked scanned, so value_of never rescans; with no raw map, came_raw is false for every key.
ArgumentRequest::ArgumentRequest(std::string_view command, std::string_view arguments_json,
                                 JsonMembers members)
    : command_(command),
      arguments_json_(arguments_json),
      raw_(nullptr),
      scanned_(true),
      members_(std::move(members)) {}

bool ArgumentRequest::came_raw(std::string_view key) const {
  return raw_ && raw_->contains(key);
}

std::expected<Bytes, std::string> ArgumentRequest::take_raw_bytes(std::string_view key) const {
  // The lookup is dereferenced unchecked, so callers must first see came_raw(key) true. The method
  // is const but empties the caller's map entry through the pointer.
  RawBytes& raw = raw_->find(key)->second;
  if (raw.list || raw.buffers.size() != 1) {
    return std::unexpected("invalid type: found a list of byte arrays, expected an array of bytes");
  }
  return std::move(raw.buffers.front());
}

std::expected<std::vector<Bytes>, std::string> ArgumentRequest::take_raw_byte_list(
    std::string_view key) const {
  RawBytes& raw = raw_->find(key)->second;
  if (!raw.list) {
    return std::unexpected(
        "invalid type: found an array of bytes, expected an array of byte arrays");
  }
  return std::move(raw.buffers);
}

std::expected<std::optional<std::string_view>, std::string> ArgumentRequest::value_of(
    std::string_view key) const {
  // The scan runs once. A failed scan is remembered, so every later key gets the same error rather
  // than a retry.
  if (!scanned_) {
    scanned_ = true;
    auto members = scan_json_object(arguments_json_);
    if (members) {
      members_ = std::move(*members);
    } else {
      scan_error_ = std::move(members.error());
    }
  }
  if (!scan_error_.empty()) {
    return std::unexpected(scan_error_);
  }
  const std::string_view* value = members_.find(key);
  if (!value) {
    return std::optional<std::string_view>{};
  }
  return std::optional<std::string_view>(*value);
}

std::expected<std::string, std::string> read_json_text(std::string_view json) {
  return std::string(json);
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
  // For key size, command capture and reason x, this gives: invalid args `size` for command
  // `capture`: x.
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string ArgumentRequest::argument_error(std::string_view key, std::string_view reason) const {
  return invalid_argument_text(command_, key, reason);
}

}  // namespace vantrel
