#include "settings/settings.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "desktop/hotkeys.h"
#include "json/json_text.h"
#include "settings/folders.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

Json settings_json(const AppSettings& settings) {
  return Json{{"save_folder", settings.save_folder ? Json(*settings.save_folder) : Json(nullptr)},
              {"auto_copy_clipboard", settings.auto_copy_clipboard},
              {"start_on_login", settings.start_on_login},
              {"show_toolbar_on_start", settings.show_toolbar_on_start},
              {"hotkeys",
               {{"region", settings.hotkeys.region},
                {"fullscreen", settings.hotkeys.fullscreen},
                {"active_window", settings.hotkeys.active_window}}},
              {"vantrel_url", settings.vantrel_url}};
}

template <typename T>
StructField setting(std::string_view name, T& target, ArgumentReader<T> read,
                    bool required = true) {
  return StructField{name, required,
                     [&target, read](JsonReader& reader) -> std::expected<void, ReadError> {
                       auto value = read_value_with(reader, read);
                       if (!value) {
                         return std::unexpected(std::move(value.error()));
                       }
                       target = std::move(*value);
                       return {};
                     }};
}

std::expected<void, ReadError> read_hotkeys(JsonReader& reader, HotkeySettings& hotkeys) {
  const std::array fields = {
      setting("region", hotkeys.region, read_text),
      setting("fullscreen", hotkeys.fullscreen, read_text),
      setting("active_window", hotkeys.active_window, read_text),
  };
  return read_struct(reader, "struct HotkeySettings", fields, false);
}

std::filesystem::path settings_path(const std::filesystem::path& folder) {
  return folder / "settings.json";
}

}  // namespace

AppSettings default_settings() {
  AppSettings settings;
  settings.hotkeys = {std::string(region_accelerator), std::string(fullscreen_accelerator),
                      std::string(active_window_accelerator)};
  settings.vantrel_url = std::string(default_base_url);
  return settings;
}

std::expected<std::string, std::string> settings_file_text(const AppSettings& settings) {
  try {
    return settings_json(settings).dump(2);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string to_json_text(const AppSettings& settings) {
  return compact_json(settings_json(settings));
}

std::expected<AppSettings, ReadError> read_app_settings(std::string_view text) {
  AppSettings settings;
  const std::array fields = {
      setting("save_folder", settings.save_folder, read_optional_text, false),
      setting("auto_copy_clipboard", settings.auto_copy_clipboard, read_boolean),
      setting("start_on_login", settings.start_on_login, read_boolean),
      setting("show_toolbar_on_start", settings.show_toolbar_on_start, read_boolean),
      StructField{
          "hotkeys", true,
          [&settings](JsonReader& reader) { return read_hotkeys(reader, settings.hotkeys); }},
      setting("vantrel_url", settings.vantrel_url, read_text),
  };
  JsonReader reader(text);
  if (reader.peek() == '\0') {
    return std::unexpected(reader.error("EOF while parsing a value"));
  }
  if (auto read = read_struct(reader, "struct AppSettings", fields, false); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto end = reader.finish(); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return settings;
}

std::expected<AppSettings, std::string> read_settings_arg(std::string_view json) {
  auto settings = read_app_settings(json);
  if (!settings) {
    return std::unexpected(std::move(settings.error().message));
  }
  return std::move(*settings);
}

std::expected<AppSettings, std::string> load_settings() {
  auto folder = config_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::filesystem::path path = settings_path(*folder);

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // Only a missing file is a first run; a file that is there but cannot be looked
    // at is the user's and must not be replaced by the defaults.
    if (errno != ENOENT) {
      return std::unexpected(std::string("Failed to read settings: ") + std::strerror(errno));
    }
    const AppSettings defaults = default_settings();
    auto text = settings_file_text(defaults);
    if (!text) {
      return std::unexpected("Failed to serialize defaults: " + text.error());
    }
    if (auto written = replace_file(path, *text); !written) {
      return std::unexpected("Failed to write default settings: " + written.error());
    }
    return defaults;
  }

  auto text = read_text_file(path);
  if (!text) {
    return std::unexpected("Failed to read settings: " + text.error());
  }
  auto settings = read_app_settings(*text);
  if (!settings) {
    return std::unexpected("Failed to parse settings: " + settings.error().message + " at " +
                           text_position(*text, settings.error().offset));
  }
  if (settings->vantrel_url == retired_base_url) {
    settings->vantrel_url = std::string(default_base_url);
    auto migrated = settings_file_text(*settings);
    if (!migrated) {
      return std::unexpected("Failed to serialize settings: " + migrated.error());
    }
    if (auto written = replace_file(path, *migrated); !written) {
      return std::unexpected("Failed to write migrated settings: " + written.error());
    }
  }
  return std::move(*settings);
}

std::expected<void, std::string> save_settings(const AppSettings& settings) {
  auto folder = config_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  auto text = settings_file_text(settings);
  if (!text) {
    return std::unexpected("Failed to serialize settings: " + text.error());
  }
  if (auto written = replace_file(settings_path(*folder), *text); !written) {
    return std::unexpected("Failed to write settings: " + written.error());
  }
  return {};
}

std::vector<Command> settings_commands() {
  return {
      make_command("get_settings",
                   [](CommandContext&) -> CommandResult { return reply(load_settings()); }),
      make_command(
          "save_settings",
          [](CommandContext&, AppSettings settings) -> CommandResult {
            return reply(save_settings(settings));
          },
          Required<AppSettings>{"settings", read_settings_arg}),
  };
}

}  // namespace vantrel
