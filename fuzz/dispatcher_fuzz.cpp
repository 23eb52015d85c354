// Arbitrary command names and argument texts through the dispatcher: the first
// line of the input is the name, the rest the arguments.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_state.h"
#include "commands/program_commands.h"
#include "memory_credential_store.h"

namespace {

std::filesystem::path profile_folder;
std::filesystem::path started_in;

void remove_profile() {
  std::error_code ignored;
  std::filesystem::remove_all(profile_folder, ignored);
}

// Commands whose arguments name files: the file written, read, scanned or recorded
// for later writes and deletions.
constexpr std::array<std::string_view, 6> path_commands = {
    "save_capture_to_file", "read_file_bytes",    "read_thumbnail",
    "scan_folder",          "add_capture_record", "queue_upload"};

// Every path in such arguments stays a plain name inside the working folder: no
// separator, no parent, and no escape that could spell either.
bool stays_inside(std::string_view name, std::string_view arguments) {
  if (std::ranges::find(path_commands, name) == path_commands.end()) {
    return true;
  }
  return arguments.find_first_of("/\\") == std::string_view::npos &&
         arguments.find("..") == std::string_view::npos;
}

// libFuzzer reads its flags from this list once the target is initialised.
std::vector<char*> fuzzer_arguments;
std::string artifact_flag;

// Crash files are written while a command runs inside the working folder, which is
// removed at exit: unless told otherwise they go where the fuzzer was started.
void keep_artifacts(int* argc, char*** argv) {
  const bool given = std::any_of(*argv, *argv + *argc, [](const char* argument) {
    return std::string_view(argument).starts_with("-artifact_prefix=");
  });
  if (given) {
    return;
  }
  artifact_flag = "-artifact_prefix=" + started_in.string() + "/";
  fuzzer_arguments.assign(*argv, *argv + *argc);
  fuzzer_arguments.insert(fuzzer_arguments.begin() + 1, artifact_flag.data());
  fuzzer_arguments.push_back(nullptr);
  *argv = fuzzer_arguments.data();
  ++*argc;
}

}  // namespace

// The commands write files: into a private profile, and, for the paths they are
// given, into a working folder of their own; both are removed at exit, so nothing
// lands in the user's folders or anywhere else.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz.XXXXXX");
  profile_folder = mkdtemp(pattern.data());
  setenv("XDG_CONFIG_HOME", (profile_folder / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (profile_folder / "data").c_str(), 1);
  std::filesystem::create_directory(profile_folder / "work");
  started_in = std::filesystem::current_path();
  std::atexit(remove_profile);
  keep_artifacts(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CommandTable table = vantrel::program_commands();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view arguments =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (!stays_inside(name, arguments)) {
    return 0;
  }
  vantrel::CaptureState state;
  vantrel::MemoryCredentialStore credentials;
  vantrel::CommandContext context{state, nullptr, nullptr, &credentials};
  // Only while the command runs: libFuzzer reads and writes its corpus folders by the
  // paths it was given.
  if (chdir((profile_folder / "work").c_str()) != 0) {
    std::abort();
  }
  auto result = vantrel::dispatch(table, name, arguments, context);
  if (chdir(started_in.c_str()) != 0) {
    std::abort();
  }
  // Whatever the input, a handled request answers exactly one of a value or a text.
  if (result && *result && (*result)->empty()) {
    __builtin_trap();
  }
  return 0;
}
