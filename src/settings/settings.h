#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/dispatcher.h"
#include "desktop/hotkeys.h"
#include "json/json_reader.h"
#include "json/record_fields.h"

// The user's settings in settings.json, in the configuration folder.
namespace vantrel {

// The web service's built-in address, and the retired one that loading the settings
// replaces by it; both are given by the build.
inline constexpr std::string_view default_base_url = VANTREL_DEFAULT_BASE_URL;
inline constexpr std::string_view retired_base_url = VANTREL_RETIRED_BASE_URL;

// In both records each member's initialiser is its default: a new settings.json
// holds a default-made record, so a setting's default is written once, beside it.
// A setting added after these six is a std::optional member, as every settings.json
// written before it lacks it and a file without a required member is unreadable; its
// initialiser is also what a file without it reads as.
struct HotkeySettings {
  std::string region{region_accelerator};
  std::string fullscreen{fullscreen_accelerator};
  std::string active_window{active_window_accelerator};

  bool operator==(const HotkeySettings&) const = default;
};

template <>
struct RecordFields<HotkeySettings> {
  static constexpr std::string_view expecting = "struct HotkeySettings";
  static constexpr bool reads_arrays = false;
  static constexpr std::tuple fields = {
      Field{"region", &HotkeySettings::region},
      Field{"fullscreen", &HotkeySettings::fullscreen},
      Field{"active_window", &HotkeySettings::active_window},
  };
};

struct AppSettings {
  std::optional<std::string> save_folder;
  bool auto_copy_clipboard = true;
  bool start_on_login = false;
  bool show_toolbar_on_start = true;
  HotkeySettings hotkeys;
  std::string vantrel_url{default_base_url};

  bool operator==(const AppSettings&) const = default;
};

template <>
struct RecordFields<AppSettings> {
  static constexpr std::string_view expecting = "struct AppSettings";
  static constexpr bool reads_arrays = false;
  static constexpr std::tuple fields = {
      Field{"save_folder", &AppSettings::save_folder},
      Field{"auto_copy_clipboard", &AppSettings::auto_copy_clipboard},
      Field{"start_on_login", &AppSettings::start_on_login},
      Field{"show_toolbar_on_start", &AppSettings::show_toolbar_on_start},
      Field{"hotkeys", &AppSettings::hotkeys},
      Field{"vantrel_url", &AppSettings::vantrel_url},
  };
};

// Reads settings.json, writing the defaults when there is no file yet and replacing
// the retired service address.
std::expected<AppSettings, std::string> load_settings();
// A settings.json that loading could not read is kept beside the new one, under the
// first free name of settings.json.unreadable, settings.json.unreadable.1, ...; the
// result is where it went, none when the old file was readable or absent.
std::expected<std::optional<std::filesystem::path>, std::string> save_settings(
    const AppSettings& settings);

// The form of settings.json: two-space indent, no final line feed.
std::expected<std::string, std::string> settings_file_text(const AppSettings& settings);
// The compact form of replies.
std::string to_json_text(const AppSettings& settings);

// Reads a whole settings document; on failure the message with its position.
std::expected<AppSettings, ReadError> read_app_settings(std::string_view text);
// The `settings` argument of `save_settings`: the same rules, the message without a
// position.
std::expected<AppSettings, std::string> read_settings_arg(std::string_view json);

std::vector<Command> settings_commands();

}  // namespace vantrel
