/*
 * Reads the JSON argument object of one shell command into member slices and converts single
 * members on demand into strings, numbers, booleans, window measures or parsed JSON. `read` sets
 * aside the byte parts under "payload", writes any other byte parts into the text, scans the text
 * once into members, and then checks the payload's parts against the payload's text. Each typed
 * reader parses only its own member, and the optional readers wrap them so that null or an absent
 * key reads as none. `read_window_spec` reads the nested "options" member the same way into a
 * WindowSpec.
 */
#include "shell/shell_arguments.h"

#include <cmath>

#include "bridge/arguments.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;

// The member read by `read` unless it is null or absent.
template <typename Read>
auto optional_of(const ShellArguments& arguments, std::string_view key, Read read)
    -> std::expected<std::optional<typename decltype(read())::value_type>, std::string> {
  using Value = typename decltype(read())::value_type;
  // Only an absent key or a member whose text is exactly `null` counts as none. Any other value,
  // even of the wrong type, goes to `read` and fails there with that reader's own refusal.
  const std::optional<std::string_view> text = arguments.raw(key);
  if (!text || *text == "null") {
    return std::optional<Value>{};
  }
  auto value = read();
  if (!value) {
    return std::unexpected(value.error());
  }
  return std::optional<Value>(std::move(*value));
}

// The limits of a signed 16-bit coordinate. Before they are compared with a page's logical pixels,
// they are divided by the window's scale.
constexpr double largest_coordinate = 32767;
constexpr double smallest_coordinate = -32768;

}  // namespace

std::expected<ShellArguments, std::string> ShellArguments::read(
    std::string_view command, std::string_view arguments_json,
    std::vector<BytePart> argument_bytes) {
  // `command` and `arguments_json` are kept as views. Unless byte parts get written into the text,
  // the caller's buffers must outlive the returned object, because the members are slices of them.
  const std::string refusal = "invalid args for command `" + std::string(command) + "`: ";
  ShellArguments arguments;
  arguments.command_ = command;
  arguments.text_ = arguments_json;
  // The payload's byte parts are kept beside its text. Only the parts still left in
  // `argument_bytes` after this are written inline.
  arguments.payload_bytes_ = take_parts_under(argument_bytes, "payload");
  if (!argument_bytes.empty()) {
    auto written = with_bytes_inline(arguments_json, argument_bytes);
    if (!written) {
      return std::unexpected(refusal + written.error());
    }
    // The rewritten text is held through a unique_ptr so that its buffer stays put when the object
    // is moved, which keeps `text_` and every member slice valid.
    arguments.written_ = std::make_unique<std::string>(std::move(*written));
    arguments.text_ = *arguments.written_;
  }
  auto members = scan_json_object(arguments.text_);
  if (!members) {
    return std::unexpected(refusal + "expected an object");
  }
  arguments.members_ = std::move(*members);
  // An absent payload is checked as `null` against whatever payload parts came.
  if (auto placed =
          check_places(arguments.raw("payload").value_or("null"), arguments.payload_bytes_);
      !placed) {
    return std::unexpected(arguments.invalid("payload", placed.error()));
  }
  return arguments;
}

std::optional<std::string_view> ShellArguments::raw(std::string_view key) const {
  const std::string_view* value = members_.find(key);
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

Json ShellArguments::parsed(std::string_view key) const {
  const std::string_view* value = members_.find(key);
  // Both an absent key and unparsable text give a null Json, so the typed readers refuse both with
  // their "expected" message.
  return value ? Json::parse(*value, nullptr, false) : Json();
}

std::expected<std::string, std::string> ShellArguments::text(std::string_view key) const {
  const Json value = parsed(key);
  if (!value.is_string()) {
    return std::unexpected(invalid(key, "expected a string"));
  }
  return value.get<std::string>();
}

std::expected<double, std::string> ShellArguments::number(std::string_view key) const {
  const Json value = parsed(key);
  if (!value.is_number()) {
    return std::unexpected(invalid(key, "expected a number"));
  }
  // No integer check happens here. The window readers truncate a value such as 1.5 to 1 when they
  // cast it.
  return value.get<double>();
}

std::expected<bool, std::string> ShellArguments::boolean(std::string_view key) const {
  const Json value = parsed(key);
  if (!value.is_boolean()) {
    return std::unexpected(invalid(key, "expected a boolean"));
  }
  return value.get<bool>();
}

std::expected<std::optional<std::string>, std::string> ShellArguments::optional_text(
    std::string_view key) const {
  return optional_of(*this, key, [&] { return text(key); });
}

std::expected<std::optional<bool>, std::string> ShellArguments::optional_boolean(
    std::string_view key) const {
  return optional_of(*this, key, [&] { return boolean(key); });
}

std::expected<int, std::string> ShellArguments::window_size(std::string_view key, int scale) const {
  auto value = number(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  // For example, at scale 2 the largest size is floor(32767 / 2) = 16383, and at scale 1 it is
  // 32767.
  const double largest = std::floor(largest_coordinate / scale);
  if (!(*value >= 1 && *value <= largest)) {
    // `raw(key)` is present here because `number` has already found a numeric member. The quoted
    // value is cut to 40 characters.
    return std::unexpected(invalid(key, std::string(raw(key)->substr(0, 40)) +
                                            " is not a window size from 1 to " +
                                            std::to_string(static_cast<int>(largest))));
  }
  return static_cast<int>(*value);
}

std::expected<int, std::string> ShellArguments::window_position(std::string_view key,
                                                                int scale) const {
  auto value = number(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  // At scale 2 positions run from ceil(-16384) = -16384 to 16383. At scale 3 they run from
  // ceil(-10922.67) = -10922 to floor(10922.33) = 10922.
  const double smallest = std::ceil(smallest_coordinate / scale);
  const double largest = std::floor(largest_coordinate / scale);
  if (!(*value >= smallest && *value <= largest)) {
    return std::unexpected(invalid(key, std::string(raw(key)->substr(0, 40)) +
                                            " is not a window position from " +
                                            std::to_string(static_cast<int>(smallest)) + " to " +
                                            std::to_string(static_cast<int>(largest))));
  }
  return static_cast<int>(*value);
}

std::expected<std::optional<int>, std::string> ShellArguments::optional_window_size(
    std::string_view key, int scale) const {
  return optional_of(*this, key, [&] { return window_size(key, scale); });
}

std::expected<std::optional<int>, std::string> ShellArguments::optional_window_position(
    std::string_view key, int scale) const {
  return optional_of(*this, key, [&] { return window_position(key, scale); });
}

Json ShellArguments::object(std::string_view key) const {
  Json value = parsed(key);
  // A member that is present but not an object also gives an empty object.
  return value.is_object() ? value : Json::object();
}

JsonWithBytes ShellArguments::payload() const {
  return JsonWithBytes{std::string(raw("payload").value_or("null")), payload_bytes_};
}

Json ShellArguments::whole() const {
  // Unparsable text gives a discarded Json value rather than throwing.
  return Json::parse(text_, nullptr, false);
}

std::string ShellArguments::invalid(std::string_view key, std::string_view reason) const {
  return invalid_argument_text(command_, key, reason);
}

std::expected<WindowSpec, std::string> read_window_spec(const ShellArguments& arguments,
                                                        int scale) {
  const std::optional<std::string_view> options = arguments.raw("options");
  // The nested read gets no byte parts, and it views the outer object's text, so `fields` must not
  // outlive `arguments`. It shares the outer command name, so its refusals name the same command.
  auto fields = ShellArguments::read(arguments.command(), options.value_or(""));
  if (!fields) {
    // Any failure of the nested read, whatever its cause, is reported as "options" not being an
    // object.
    return std::unexpected(arguments.invalid("options", "expected an object"));
  }
  WindowSpec spec;
  auto label = fields->text("label");
  if (!label) {
    return std::unexpected(label.error());
  }
  spec.label = *label;
  // The page used unless "url" is given. The other fields keep WindowSpec's own defaults when they
  // are absent or null.
  spec.page = "index.html";
  // Copies a value that is present into `field`. It leaves the field untouched for none, and it
  // passes a refusal through.
  const auto into = [](auto read, auto& field) -> std::expected<void, std::string> {
    if (!read) {
      return std::unexpected(read.error());
    }
    if (*read) {
      field = **read;
    }
    return {};
  };
  // The braced list evaluates every read, in order, before the loop checks any of them. All
  // present fields are therefore assigned, and the refusal returned is the first one in this
  // order.
  for (auto result : {into(fields->optional_text("url"), spec.page),
                      into(fields->optional_text("title"), spec.title),
                      into(fields->optional_window_size("width", scale), spec.width),
                      into(fields->optional_window_size("height", scale), spec.height),
                      into(fields->optional_window_position("x", scale), spec.x),
                      into(fields->optional_window_position("y", scale), spec.y),
                      into(fields->optional_boolean("center"), spec.centred),
                      into(fields->optional_boolean("resizable"), spec.resizable),
                      into(fields->optional_boolean("decorations"), spec.decorations),
                      into(fields->optional_boolean("transparent"), spec.transparent),
                      into(fields->optional_boolean("alwaysOnTop"), spec.always_on_top),
                      into(fields->optional_boolean("skipTaskbar"), spec.skip_taskbar),
                      into(fields->optional_boolean("focus"), spec.focus),
                      into(fields->optional_boolean("visible"), spec.visible)}) {
    if (!result) {
      return std::unexpected(result.error());
    }
  }
  return spec;
}

}  // namespace vantrel
