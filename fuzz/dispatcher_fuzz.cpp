// Arbitrary command names and argument texts through the dispatcher: the first
// line of the input is the name, the rest the arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/program_commands.h"
#include "capture/capture_state.h"
#include "memory_credential_store.h"

namespace {

std::filesystem::path profile_folder;

void remove_profile() {
  std::error_code ignored;
  std::filesystem::remove_all(profile_folder, ignored);
}

}  // namespace

// The library and settings commands write files; they go to a private profile that is
// removed at exit, never into the user's own folders.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz.XXXXXX");
  profile_folder = mkdtemp(pattern.data());
  setenv("XDG_CONFIG_HOME", (profile_folder / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (profile_folder / "data").c_str(), 1);
  std::atexit(remove_profile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CommandTable table = vantrel::program_commands();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view arguments =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  // A command that writes wherever its arguments say would let the fuzzer overwrite
  // the machine's files, and a scan would walk whatever folder the input names (the
  // root included); their arguments are read by the same readers as the rest.
  if (name == "save_capture_to_file" || name == "scan_folder")
    return 0;
  vantrel::CaptureState state;
  vantrel::MemoryCredentialStore credentials;
  vantrel::CommandContext context{state, nullptr, nullptr, &credentials};
  auto result = vantrel::dispatch(table, name, arguments, context);
  // Whatever the input, a handled request answers exactly one of a value or a text.
  if (result && *result && (*result)->empty())
    __builtin_trap();
  return 0;
}
