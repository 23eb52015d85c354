#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_scan.h"
#include "platform/shell_handle.h"
#include "shell/carried_bytes.h"

namespace vantrel {

// The argument object of one shell command, scanned once: members stay slices of the
// request until read, so an event's payload of megabytes is never parsed here. Every
// refusal names the key and the command. Byte values that came beside the text stay
// beside an event's payload; anywhere else they are written into the text.
class ShellArguments {
 public:
  static std::expected<ShellArguments, std::string> read(std::string_view command,
                                                         std::string_view arguments_json,
                                                         std::vector<BytePart> argument_bytes = {});

  std::string_view command() const { return command_; }

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  // Null and an absent key both read as none.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;

  // A window's size or position in logical pixels, refused unless X can hold it at
  // this scale: its protocol carries sizes and positions in 16 bits.
  std::expected<int, std::string> window_size(std::string_view key, int scale) const;
  std::expected<int, std::string> window_position(std::string_view key, int scale) const;
  std::expected<std::optional<int>, std::string> optional_window_size(std::string_view key,
                                                                      int scale) const;
  std::expected<std::optional<int>, std::string> optional_window_position(std::string_view key,
                                                                          int scale) const;

  // The member's JSON text as it stands; nothing when absent.
  std::optional<std::string_view> raw(std::string_view key) const;
  // The member parsed, an empty object when absent.
  nlohmann::json object(std::string_view key) const;
  // The whole argument object parsed.
  nlohmann::json whole() const;
  // The member "payload" with its byte values; null when absent.
  JsonWithBytes payload() const;

  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  ShellArguments() = default;
  nlohmann::json parsed(std::string_view key) const;

  std::string_view command_;
  std::unique_ptr<std::string> written_;  // the text, when byte values were written into it
  std::string_view text_;
  JsonMembers members_;
  std::vector<BytePart> payload_bytes_;
};

// The options of a window a page asks for, on a display of this scale.
std::expected<WindowSpec, std::string> read_window_spec(const ShellArguments& arguments, int scale);

}  // namespace vantrel
