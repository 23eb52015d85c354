#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/dispatcher.h"

namespace vantrel {

// One image found by a folder scan. `filepath` begins with the folder path exactly as
// the caller gave it; both texts have every sequence that is not UTF-8 replaced by
// U+FFFD.
struct ScannedImage {
  std::string filepath;
  std::string filename;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::string to_json_text(const ScannedImage& image);

// Every PNG, JPEG, GIF, BMP and WebP file below the folder, depth first, each
// subfolder's images where the subfolder stands in its parent's listing; sizes come
// from the file headers. Links are followed, and a folder that links reach more than
// one way is listed once, under the path by which it is first met. The only error is "Not a
// directory: <folder_path>"; whatever cannot be read on the way is passed over.
std::expected<std::vector<ScannedImage>, std::string> scan_folder(const std::string& folder_path);

std::vector<Command> scan_commands();

}  // namespace vantrel
