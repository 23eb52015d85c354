#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/byte_json.h"
#include "json/json_scan.h"

namespace vantrel {

// A reader turns the JSON text of one argument value into its type, or says why not.
template <typename T>
using ArgumentReader = std::expected<T, std::string> (*)(std::string_view json);

std::expected<std::string, std::string> read_text(std::string_view json);
std::expected<std::uint32_t, std::string> read_u32(std::string_view json);
std::expected<Bytes, std::string> read_bytes(std::string_view json);
std::expected<std::vector<Bytes>, std::string> read_bytes_list(std::string_view json);

// The argument object of one request. It is scanned when the first argument is read,
// so a command without arguments accepts whatever it is sent.
class ArgumentRequest {
 public:
  ArgumentRequest(std::string_view command, std::string_view arguments_json);

  std::string_view command() const { return command_; }

  // The value text of `key`: nothing when absent, or the rejection text when the
  // arguments cannot be scanned.
  std::expected<std::optional<std::string_view>, std::string> value_of(std::string_view key) const;

  std::string argument_error(std::string_view key, std::string_view reason) const;

 private:
  std::string_view command_;
  std::string_view arguments_json_;
  mutable bool scanned_ = false;
  mutable JsonMembers members_;
  mutable std::string scan_error_;
};

template <typename T>
struct Required {
  using Value = T;
  std::string_view key;
  ArgumentReader<T> reader;

  std::expected<T, std::string> read(const ArgumentRequest& request) const {
    auto text = request.value_of(key);
    if (!text)
      return std::unexpected(request.argument_error(key, text.error()));
    if (!*text) {
      return std::unexpected(
          request.argument_error(key, "command " + std::string(request.command()) +
                                          " missing required key " + std::string(key)));
    }
    auto value = reader(**text);
    if (!value)
      return std::unexpected(request.argument_error(key, value.error()));
    return value;
  }
};

// Null and an absent key both read as none.
template <typename T>
struct Optional {
  using Value = std::optional<T>;
  std::string_view key;
  ArgumentReader<T> reader;

  std::expected<std::optional<T>, std::string> read(const ArgumentRequest& request) const {
    auto text = request.value_of(key);
    if (!text)
      return std::unexpected(request.argument_error(key, text.error()));
    if (!*text || **text == "null")
      return std::optional<T>{};
    auto value = reader(**text);
    if (!value)
      return std::unexpected(request.argument_error(key, value.error()));
    return std::optional<T>(std::move(*value));
  }
};

}  // namespace vantrel
