#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "platform/shell_handle.h"
#include "shell_core/shell_command.h"

// The readers of the shell's own commands. Their refusals say only what was expected,
// and a missing key reads as null: the page-side modules of the shell rely on no more.
namespace vantrel {

std::expected<std::string, std::string> read_shell_string(std::string_view json);
std::expected<bool, std::string> read_shell_boolean(std::string_view json);

// A number with its text as the page wrote it, for the refusal of one out of range.
struct JsonNumber {
  double value = 0;
  std::string text;
};
std::expected<JsonNumber, std::string> read_shell_number(std::string_view json);

// The value's JSON text as it stands.
std::expected<std::string, std::string> read_json_value(std::string_view json);
// The value when it is an object, else an empty object: option objects are read leniently.
std::expected<nlohmann::json, std::string> read_options(std::string_view json);
// A notification's fields: those of the member "options" when there is one, else the
// argument object's own.
std::expected<nlohmann::json, std::string> read_notification(std::string_view arguments_json);

// An event's name, refused unless it is a name the shell accepts.
struct EventName {
  using Value = std::string;
  std::expected<std::string, std::string> read(const ArgumentRequest& request) const;
};

// A window's size or position in logical pixels, refused unless X can hold it at the
// caller's scale: its protocol carries sizes and positions in 16 bits.
enum class Measure { size, position };
std::expected<int, std::string> read_window_measure(const ArgumentRequest& request,
                                                    std::string_view key, Measure measure,
                                                    int scale);

// Reads at the scale of the call: the window's a command acts on, else the caller's.
struct WindowMeasure {
  using Value = int;
  std::string_view key;
  Measure measure;
  template <typename Call>
  std::expected<int, std::string> read(const ArgumentRequest& request, const Call& call) const {
    return read_window_measure(request, key, measure, call.scale);
  }
};

// The options of a window a page asks for (the member "options"), on a display of
// this scale.
std::expected<WindowSpec, std::string> read_window_spec(const ArgumentRequest& request, int scale);

struct WindowOptions {
  using Value = WindowSpec;
  std::expected<WindowSpec, std::string> read(const ArgumentRequest& request,
                                              const ShellCall& call) const {
    return read_window_spec(request, call.scale);
  }
};

}  // namespace vantrel
