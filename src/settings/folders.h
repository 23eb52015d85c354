#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.h"

// Where the program keeps its files: the configuration folder of settings.json, the
// data folder of captures.db and device_id, the captures folder inside it, and the
// cache folder.
namespace vantrel {

// Each folder is created, with its parents, readable by the user alone, on every call;
// the environment ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $HOME) is read each time.
std::expected<std::filesystem::path, std::string> config_dir();
std::expected<std::filesystem::path, std::string> data_dir();
std::expected<std::filesystem::path, std::string> captures_dir();
// The cache folder ($XDG_CACHE_HOME, else ~/.cache), for what can be made again.
std::expected<std::filesystem::path, std::string> cache_dir();

std::vector<Command> folders_commands();

}  // namespace vantrel
