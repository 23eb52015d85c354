#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"

// Reply writers: every command answers the JSON text of its result. Modules add a
// `to_json_text` overload for each record they own, found by argument lookup.
namespace vantrel {

using CommandResult = std::expected<std::string, std::string>;

// A command's answer as the shell carries it: JSON text, or the buffers of a bytes
// answer kept as they are, so they reach a page without becoming text; `json_text`
// writes them as JSON for a caller that wants text.
struct CommandReply {
  enum class Form { json, bytes, byte_list };

  CommandReply(std::string json_text) : json(std::move(json_text)) {}
  static CommandReply of_bytes(Bytes bytes);
  static CommandReply of_byte_list(std::vector<Bytes> list);

  Form form = Form::json;
  std::string json;            // for Form::json
  std::vector<Bytes> buffers;  // one for Form::bytes
};

std::string json_text(CommandReply reply);

// What a command runs to: a reply, or the error text of a refusal.
using CommandAnswer = std::expected<CommandReply, std::string>;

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
    if (i > 0) {
      out += ',';
    }
    out += to_json_text(items[i]);
  }
  out += ']';
  return out;
}

template <typename T>
CommandResult reply(const std::expected<T, std::string>& result) {
  if (!result) {
    return std::unexpected(result.error());
  }
  return to_json_text(*result);
}

// Bytes answered as they are, not as text.
CommandAnswer reply(std::expected<Bytes, std::string>&& result);
// Null when there are none.
CommandReply bytes_reply(std::optional<Bytes> bytes);
CommandReply bytes_reply(std::vector<Bytes> list);

inline CommandResult reply(const std::expected<void, std::string>& result) {
  if (!result) {
    return std::unexpected(result.error());
  }
  return std::string("null");
}

}  // namespace vantrel
