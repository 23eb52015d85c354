#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/bytes.h"
#include "json/json_scan.h"

namespace vantrel {

// A reader turns the JSON text of one argument value into its type, or says why not.
template <typename T>
using ArgumentReader = std::expected<T, std::string> (*)(std::string_view json);

std::expected<std::string, std::string> read_text(std::string_view json);
std::expected<std::uint32_t, std::string> read_u32(std::string_view json);
std::expected<Bytes, std::string> read_bytes(std::string_view json);
std::expected<std::vector<Bytes>, std::string> read_bytes_list(std::string_view json);
// The value's JSON text as it came, for a command that reads it where its job runs.
std::expected<std::string, std::string> read_json_text(std::string_view json);

// The refusal of an argument that cannot be read, before the command runs.
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason);

// Byte values that came with a request as they are rather than in its JSON text, by
// argument key: one buffer for a key of bytes, one per element for a list of bytes.
struct RawBytes {
  std::vector<Bytes> buffers;
  bool list = false;
};
using RawArguments = std::map<std::string, RawBytes, std::less<>>;

// The argument object of one request. It is scanned when the first argument is read,
// so a command without arguments accepts whatever it is sent.
class ArgumentRequest {
 public:
  // `raw`, when given, holds the request's byte values that came raw; a byte argument
  // found there is moved out of it, not read from the text.
  // `caller_window` is the id of the window whose page sent it, 0 for none.
  ArgumentRequest(std::string_view command, std::string_view arguments_json,
                  RawArguments* raw = nullptr, std::uint64_t caller_window = 0);
  // Over members already scanned from `arguments_json`, which they are slices of.
  ArgumentRequest(std::string_view command, std::string_view arguments_json, JsonMembers members);

  std::string_view command() const { return command_; }
  std::string_view arguments_json() const { return arguments_json_; }
  std::uint64_t caller_window() const { return caller_window_; }

  // The value text of `key`: nothing when absent, or the rejection text when the
  // arguments cannot be scanned.
  std::expected<std::optional<std::string_view>, std::string> value_of(std::string_view key) const;

  std::string argument_error(std::string_view key, std::string_view reason) const;

  bool came_raw(std::string_view key) const;
  std::expected<Bytes, std::string> take_raw_bytes(std::string_view key) const;
  std::expected<std::vector<Bytes>, std::string> take_raw_byte_list(std::string_view key) const;

 private:
  std::string_view command_;
  std::string_view arguments_json_;
  RawArguments* raw_;
  std::uint64_t caller_window_ = 0;
  mutable bool scanned_ = false;
  mutable JsonMembers members_;
  mutable std::string scan_error_;
};

// A raw byte value read for an argument of type T: bytes and lists of bytes take it,
// any other type refuses it.
template <typename T>
std::expected<T, std::string> read_raw(const ArgumentRequest& request, std::string_view key) {
  std::expected<T, std::string> value = std::unexpected(std::string("invalid type: raw bytes"));
  if constexpr (std::is_same_v<T, Bytes>) {
    value = request.take_raw_bytes(key);
  } else if constexpr (std::is_same_v<T, std::vector<Bytes>>) {
    value = request.take_raw_byte_list(key);
  }
  if (!value) {
    return std::unexpected(request.argument_error(key, value.error()));
  }
  return value;
}

// The value text read by `reader`, a refusal naming the key and the command.
template <typename T>
std::expected<T, std::string> read_value(const ArgumentRequest& request, std::string_view key,
                                         ArgumentReader<T> reader, std::string_view text) {
  auto value = reader(text);
  if (!value) {
    return std::unexpected(request.argument_error(key, value.error()));
  }
  return value;
}

template <typename T>
struct Required {
  using Value = T;
  std::string_view key;
  ArgumentReader<T> reader;

  std::expected<T, std::string> read(const ArgumentRequest& request) const {
    if (request.came_raw(key)) {
      return read_raw<T>(request, key);
    }
    auto text = request.value_of(key);
    if (!text) {
      return std::unexpected(request.argument_error(key, text.error()));
    }
    if (!*text) {
      return std::unexpected(
          request.argument_error(key, "command " + std::string(request.command()) +
                                          " missing required key " + std::string(key)));
    }
    return read_value(request, key, reader, **text);
  }
};

// Null and an absent key both read as none.
template <typename T>
struct Optional {
  using Value = std::optional<T>;
  std::string_view key;
  ArgumentReader<T> reader;

  std::expected<std::optional<T>, std::string> read(const ArgumentRequest& request) const {
    if (request.came_raw(key)) {
      auto value = read_raw<T>(request, key);
      if (!value) {
        return std::unexpected(std::move(value.error()));
      }
      return std::optional<T>(std::move(*value));
    }
    auto text = request.value_of(key);
    if (!text) {
      return std::unexpected(request.argument_error(key, text.error()));
    }
    if (!*text || **text == "null") {
      return std::optional<T>{};
    }
    auto value = read_value(request, key, reader, **text);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    return std::optional<T>(std::move(*value));
  }
};

// An absent key reads as null, so that the reader's refusal of null answers a missing
// key too.
template <typename T>
struct NullIfAbsent {
  using Value = T;
  std::string_view key;
  ArgumentReader<T> reader;

  std::expected<T, std::string> read(const ArgumentRequest& request) const {
    auto text = request.value_of(key);
    if (!text) {
      return std::unexpected(request.argument_error(key, text.error()));
    }
    return read_value(request, key, reader, text->value_or("null"));
  }
};

// Not an argument: the id of the window whose page sent the request, for a command
// whose reach is what the file dialogs granted that window.
struct CallingWindow {
  using Value = std::uint64_t;

  std::expected<std::uint64_t, std::string> read(const ArgumentRequest& request) const {
    return request.caller_window();
  }
};

// The whole argument object, read as one value.
template <typename T>
struct Whole {
  using Value = T;
  ArgumentReader<T> reader;

  std::expected<T, std::string> read(const ArgumentRequest& request) const {
    return reader(request.arguments_json());
  }
};

}  // namespace vantrel
