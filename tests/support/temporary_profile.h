#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/database.h"
#include "capture/capture_state.h"
#include "commands/program_commands.h"

namespace vantrel::testing {

// A fresh per-user profile in a temporary folder for one test: the XDG folders point
// into it while the object lives, and it is removed afterwards.
class TemporaryProfile {
 public:
  TemporaryProfile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test.XXXXXX");
    root = mkdtemp(pattern.data());
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    config = root / "config" / "vantreldesktop";
    data = root / "data" / "vantreldesktop";
    captures = data / "captures";
  }
  ~TemporaryProfile() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  TemporaryProfile(const TemporaryProfile&) = delete;
  TemporaryProfile& operator=(const TemporaryProfile&) = delete;

  // A connection of the test's own to captures.db, to arrange and inspect rows.
  Database database() const {
    std::filesystem::create_directories(data);
    return std::move(*Database::open(data / "captures.db"));
  }

  std::filesystem::path root;
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path captures;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Sends one command through the program's real table.
inline CommandResult call(std::string_view command, std::string_view arguments) {
  static const CommandTable table = program_commands();
  CaptureState state;
  CommandContext context{state};
  auto result = dispatch(table, command, arguments, context);
  if (!result) {
    return std::unexpected("no such command " + std::string(command));
  }
  return *result;
}

// The reply text, or "!" followed by the rejection text.
inline std::string answer(std::string_view command, std::string_view arguments) {
  auto result = call(command, arguments);
  return result ? *result : "!" + result.error();
}

}  // namespace vantrel::testing
