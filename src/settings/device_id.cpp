#include "settings/device_id.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/random_id.h"
#include "settings/folders.h"

namespace vantrel {

std::expected<std::string, std::string> get_device_id() {
  auto folder = data_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::filesystem::path path = *folder / "device_id";

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    std::string id = random_uuid_v4();
    // The id appears complete or not at all; when another process made the file
    // first, its id is the one that lasts.
    auto created = create_file_once(path, id);
    if (!created) {
      return std::unexpected("Failed to write device ID: " + created.error());
    }
    if (*created) {
      return id;
    }
  }
  auto text = read_text_file(path);
  if (!text) {
    return std::unexpected("Failed to read device ID: " + text.error());
  }
  return text;
}

std::vector<Command> device_id_commands() {
  return {
      make_command("get_device_id",
                   [](CommandContext&) -> CommandResult { return reply(get_device_id()); }),
  };
}

}  // namespace vantrel
