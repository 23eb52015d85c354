#include "settings/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "base/files.h"
#include "base/utf8.h"

namespace vantrel {
namespace {

constexpr const char* application_folder = "vantreldesktop";

// $HOME, or the account's home folder when it is unset.
std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) {
    return std::filesystem::path(home);
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// ignored, as the base-directory rules say), else the fallback under the home folder.
// Not g_get_user_config_dir and g_get_user_data_dir: GLib reads the environment once
// and keeps the answer for the process, where these folders follow it on every call,
// and it takes a relative folder as it stands.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_folder();
  if (!home) {
    return std::nullopt;
  }
  return *home / fallback;
}

std::expected<std::filesystem::path, std::string> made_folder(std::filesystem::path folder,
                                                              const char* failure) {
  if (auto made = create_private_folders(folder); !made) {
    return std::unexpected(failure + made.error());
  }
  return folder;
}

}  // namespace

std::expected<std::filesystem::path, std::string> config_dir() {
  auto base = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!base) {
    return std::unexpected("Could not determine config directory");
  }
  return made_folder(*base / application_folder, "Failed to create config dir: ");
}

std::expected<std::filesystem::path, std::string> data_dir() {
  auto base = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!base) {
    return std::unexpected("Could not determine data directory");
  }
  return made_folder(*base / application_folder, "Failed to create data dir: ");
}

std::expected<std::filesystem::path, std::string> captures_dir() {
  auto data = data_dir();
  if (!data) {
    return data;
  }
  return made_folder(*data / "captures", "Failed to create captures dir: ");
}

std::expected<std::filesystem::path, std::string> cache_dir() {
  auto base = xdg_folder("XDG_CACHE_HOME", ".cache");
  if (!base) {
    return std::unexpected("Could not determine cache directory");
  }
  return made_folder(*base / application_folder, "Failed to create cache dir: ");
}

std::vector<Command> folders_commands() {
  return {
      make_command("get_captures_dir",
                   [](CommandContext&) -> CommandResult {
                     auto folder = captures_dir();
                     if (!folder) {
                       return std::unexpected(folder.error());
                     }
                     return to_json_text(to_valid_utf8(folder->native()));
                   }),
  };
}

}  // namespace vantrel
