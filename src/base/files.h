#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Whole-file reads and writes for the library and the settings. Every error is the
// system's description of the cause, for the caller to put after its own words.
namespace vantrel {

// Creates the folder and every missing parent, each readable by the user alone. An
// existing folder is no error.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

// Replaces the file's content as a whole: the bytes go to a temporary file beside it,
// which is then renamed over the target, so a full disk or a crash leaves the old
// file or the new one, never a part. A replaced file keeps its permissions; through a
// symbolic link, the file it leads to is replaced.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes);

// Writes a file that must not exist yet, complete or not at all. False when another
// writer made it first; its content is then left as that writer made it.
std::expected<bool, std::string> create_file_once(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The whole content of a regular file. Anything else (a folder, a pipe, a device) is
// refused without reading, so it can neither block nor deliver endless data.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace vantrel
