/*
 * Reads command arguments from JSON text into checked values. The scalar readers parse without
 * exceptions and refuse any other kind of value. Window measures are bounded so that, multiplied
 * by the scale, they stay within the coordinate limits. read_window_spec reads the "options"
 * object as a request of its own and fills a WindowSpec field by field, keeping the defaults for
 * whatever is absent.
 */
#include "shell_core/shell_arguments.h"

#include <cmath>

#include "json/json_scan.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;

constexpr double largest_coordinate = 32767;
constexpr double smallest_coordinate = -32768;

Json parsed(std::string_view json) {
  // With exceptions off, bad text parses to a discarded value that every is_ check below rejects,
  // so a syntax error reads as a value of the wrong kind.
  return Json::parse(json, nullptr, false);
}

// The member read by `read_window_measure` unless it is null or absent.
std::expected<std::optional<int>, std::string> read_optional_window_measure(
    const ArgumentRequest& request, std::string_view key, Measure measure, int scale) {
  auto text = request.value_of(key);
  // An absent member and an explicit null both mean the measure was not given.
  if (!text || !*text || **text == "null") {
    return std::optional<int>{};
  }
  auto value = read_window_measure(request, key, measure, scale);
  if (!value) {
    return std::unexpected(value.error());
  }
  return std::optional<int>(*value);
}

}  // namespace

std::expected<std::string, std::string> read_shell_string(std::string_view json) {
  const Json value = parsed(json);
  if (!value.is_string()) {
    return std::unexpected("expected a string");
  }
  return value.get<std::string>();
}

std::expected<bool, std::string> read_shell_boolean(std::string_view json) {
  const Json value = parsed(json);
  if (!value.is_boolean()) {
    return std::unexpected("expected a boolean");
  }
  return value.get<bool>();
}

std::expected<JsonNumber, std::string> read_shell_number(std::string_view json) {
  const Json value = parsed(json);
  if (!value.is_number()) {
    return std::unexpected("expected a number");
  }
  // The number's text as written is kept beside the double, because error messages quote it.
  return JsonNumber{value.get<double>(), std::string(json)};
}

std::expected<std::string, std::string> read_json_value(std::string_view json) {
  // The text is passed on as it is, with no check of its own.
  return std::string(json);
}

std::expected<nlohmann::json, std::string> read_options(std::string_view json) {
  Json value = parsed(json);
  // Anything but an object, including text that is not JSON, becomes an empty object, so this
  // never fails.
  return value.is_object() ? value : Json::object();
}

std::expected<nlohmann::json, std::string> read_notification(std::string_view arguments_json) {
  Json arguments = parsed(arguments_json);
  // An "options" member wins, and it counts as empty when it is not an object; without one, the
  // arguments themselves are the options.
  if (auto options = arguments.find("options"); options != arguments.end()) {
    return options->is_object() ? *options : Json::object();
  }
  return arguments;
}

std::expected<std::string, std::string> EventName::read(const ArgumentRequest& request) const {
  auto event = NullIfAbsent<std::string>{"event", read_shell_string}.read(request);
  // A read error passes through unchanged; only a name that was read is checked against the
  // shell's naming rules.
  if (event && !is_shell_name(*event)) {
    return std::unexpected("invalid event name " + *event);
  }
  return event;
}

std::expected<int, std::string> read_window_measure(const ArgumentRequest& request,
                                                    std::string_view key, Measure measure,
                                                    int scale) {
  auto number = NullIfAbsent<JsonNumber>{key, read_shell_number}.read(request);
  if (!number) {
    return std::unexpected(number.error());
  }
  const double value = number->value;
  // At scale 2, sizes run from 1 to 16383 and positions from -16384 to 16383, as floor(32767/2)
  // and ceil(-32768/2).
  const double smallest = measure == Measure::size ? 1 : std::ceil(smallest_coordinate / scale);
  const double largest = std::floor(largest_coordinate / scale);
  if (value >= smallest && value <= largest) {
    // The fraction is cut off toward zero, so 10.7 becomes 10.
    return static_cast<int>(value);
  }
  // At most 40 characters of the number as written go into the message, so a very long literal
  // cannot swell it.
  const std::string written = number->text.substr(0, 40);
  const std::string range = std::to_string(static_cast<int>(largest));
  return std::unexpected(request.argument_error(
      key, measure == Measure::size
               ? written + " is not a window size from 1 to " + range
               : written + " is not a window position from " +
                     std::to_string(static_cast<int>(smallest)) + " to " + range));
}

std::expected<WindowSpec, std::string> read_window_spec(const ArgumentRequest& request, int scale) {
  auto options = request.value_of("options");
  const std::string_view options_text = options && *options ? **options : std::string_view();
  auto members = scan_json_object(options_text);
  if (!members) {
    return std::unexpected(request.argument_error("options", "expected an object"));
  }
  // The options' members become a request of their own, so the reads below, and their errors, work
  // on them by key.
  const ArgumentRequest fields(request.command(), options_text, std::move(*members));
  WindowSpec spec;
  auto label = NullIfAbsent<std::string>{"label", read_shell_string}.read(fields);
  if (!label) {
    return std::unexpected(label.error());
  }
  spec.label = *label;
  // The default page, replaced when "url" is given.
  spec.page = "index.html";
  const auto into = [](auto read, auto& field) -> std::expected<void, std::string> {
    if (!read) {
      return std::unexpected(read.error());
    }
    // A read that gives nothing leaves the field's default, and a value read replaces it.
    if (*read) {
      field = **read;
    }
    return {};
  };
  const auto text = [&](std::string_view key) {
    return Optional<std::string>{key, read_shell_string}.read(fields);
  };
  const auto flag = [&](std::string_view key) {
    return Optional<bool>{key, read_shell_boolean}.read(fields);
  };
  const auto measure = [&](std::string_view key, Measure kind) {
    return read_optional_window_measure(fields, key, kind, scale);
  };
  // Every read in the list runs and assigns before the loop starts; the loop then returns the
  // first error in list order.
  for (auto result :
       {into(text("url"), spec.page), into(text("title"), spec.title),
        into(measure("width", Measure::size), spec.width),
        into(measure("height", Measure::size), spec.height),
        into(measure("x", Measure::position), spec.x),
        into(measure("y", Measure::position), spec.y), into(flag("center"), spec.centred),
        into(flag("resizable"), spec.resizable), into(flag("decorations"), spec.decorations),
        into(flag("transparent"), spec.transparent), into(flag("alwaysOnTop"), spec.always_on_top),
        into(flag("skipTaskbar"), spec.skip_taskbar), into(flag("focus"), spec.focus),
        into(flag("visible"), spec.visible)}) {
    if (!result) {
      return std::unexpected(result.error());
    }
  }
  return spec;
}

}  // namespace vantrel
