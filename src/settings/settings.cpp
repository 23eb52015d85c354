#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"
#include "json/json_text.h"
#include "json/record_json.h"
#include "settings/folders.h"
#include "settings/service_address.h"

namespace vantrel {
namespace {

std::filesystem::path settings_path(const std::filesystem::path& folder) {
  return folder / "settings.json";
}

// The file holds a few hundred bytes. Every page load and every sync pass reads it,
// so a huge one (100 MB froze the program for seconds each time) is refused by its
// size, before it is read.
constexpr std::size_t max_settings_bytes = std::size_t{1} << 20;

std::expected<std::string, std::string> read_settings_text(const std::filesystem::path& file) {
  return read_text_file(file, max_settings_bytes);
}

// The file a save replaces: the one a link at the name leads to, as replace_file
// writes through links. None when nothing is there or it is no regular file, which
// the save then refuses or creates.
std::optional<std::filesystem::path> file_to_replace(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::canonical(path, failed);
  if (failed || !std::filesystem::is_regular_file(target, failed)) {
    return std::nullopt;
  }
  return target;
}

bool loads(const std::filesystem::path& file) {
  auto text = read_settings_text(file);
  return text && read_app_settings(*text);
}

// A second name for the file, so that replacing it under its own name keeps the
// user's bytes. A link never takes a name that is there, so an older kept file
// stays as it is and the next number is tried.
std::expected<std::filesystem::path, std::string> keep_unreadable(
    const std::filesystem::path& file) {
  const std::string base = file.filename().native() + ".unreadable";
  for (int number = 0;; ++number) {
    const std::filesystem::path kept =
        file.parent_path() / (number == 0 ? base : base + "." + std::to_string(number));
    if (::link(file.c_str(), kept.c_str()) == 0) {
      return kept;
    }
    if (errno != EEXIST) {
      return std::unexpected(std::string("Failed to keep the unreadable settings: ") +
                             std::strerror(errno));
    }
  }
}

}  // namespace

std::expected<std::string, std::string> settings_file_text(const AppSettings& settings) {
  try {
    return record_json(settings).dump(2);
  } catch (const nlohmann::ordered_json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string to_json_text(const AppSettings& settings) {
  return compact_json(record_json(settings));
}

std::expected<AppSettings, ReadError> read_app_settings(std::string_view text) {
  AppSettings settings;
  JsonReader reader(text);
  if (reader.peek() == '\0') {
    return std::unexpected(reader.error("EOF while parsing a value"));
  }
  if (auto read = read_record(reader, settings); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto end = reader.finish(); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return settings;
}

// A stored address the pages could not use is refused where they would use it, and
// the file keeps the user's other settings readable; only a save of such an address
// is refused outright.
std::expected<AppSettings, std::string> read_settings_arg(std::string_view json) {
  auto settings = read_app_settings(json);
  if (!settings) {
    return std::unexpected(std::move(settings.error().message));
  }
  if (!settings->vantrel_url.empty()) {
    if (auto usable = check_service_address(settings->vantrel_url); !usable) {
      return std::unexpected("invalid value for `vantrel_url`: " + usable.error());
    }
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
    const AppSettings defaults;
    auto text = settings_file_text(defaults);
    if (!text) {
      return std::unexpected("Failed to serialize defaults: " + text.error());
    }
    if (auto written = replace_file(path, *text); !written) {
      return std::unexpected("Failed to write default settings: " + written.error());
    }
    return defaults;
  }

  auto text = read_settings_text(path);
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

std::expected<std::optional<std::filesystem::path>, std::string> save_settings(
    const AppSettings& settings) {
  auto folder = config_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  auto text = settings_file_text(settings);
  if (!text) {
    return std::unexpected("Failed to serialize settings: " + text.error());
  }
  const std::filesystem::path path = settings_path(*folder);
  std::optional<std::filesystem::path> kept;
  if (auto old = file_to_replace(path); old && !loads(*old)) {
    auto second_name = keep_unreadable(*old);
    if (!second_name) {
      return std::unexpected(second_name.error());
    }
    kept = std::move(*second_name);
  }
  if (auto written = replace_file(path, *text); !written) {
    if (kept) {
      ::unlink(kept->c_str());
    }
    return std::unexpected("Failed to write settings: " + written.error());
  }
  return kept;
}

std::vector<Command> settings_commands() {
  return {
      make_command("get_settings",
                   [](CommandContext&) -> CommandResult { return reply(load_settings()); }),
      make_command(
          "save_settings",
          [](CommandContext&, AppSettings settings) -> CommandResult {
            auto kept = save_settings(settings);
            if (!kept) {
              return std::unexpected(kept.error());
            }
            return *kept ? to_json_text(to_valid_utf8((*kept)->native())) : "null";
          },
          Required<AppSettings>{"settings", read_settings_arg}),
  };
}

}  // namespace vantrel
