// The dispatcher's fuzz target, fed inputs that try to reach files outside its
// temporary folders: the commands they name must leave every other folder alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// Drives the dispatcher's fuzz target directly from a test. It starts the target once with a
// one-entry argv, then passes each input through the one-input entry point. Every input is a
// command name, a newline and a JSON argument object. Four inputs point their paths at a fresh
// folder that belongs to no command, and one names a bare relative path. Afterwards that folder
// must still be empty, no file may appear in the working directory the test started in, and the
// working directory must be unchanged.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void feed(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(DispatcherFuzzTarget, KeepsEveryCommandInsideItsFolders) {
  std::string pattern = (fs::temp_directory_path() / "vantrel-outside.XXXXXX");
  // mkdtemp replaces the trailing X's in place, so the pattern must be a writable std::string and
  // not a literal. The folder it makes is new and empty, so any file found in it later came from a
  // command.
  const fs::path outside = mkdtemp(pattern.data());
  const fs::path started_in = fs::current_path();
  char name[] = "dispatcher_fuzz";
  char* arguments[] = {name, nullptr};
  // argv is passed by address so the initializer may rewrite argc and argv; the array ends with
  // nullptr, as an argv does.
  char** argv = arguments;
  int argc = 1;
  LLVMFuzzerInitialize(&argc, &argv);

  const std::string target = (outside / "victim.png").string();
  for (const std::string& input : {
           "add_capture_record\n{\"record\":{\"id\":\"a\",\"filepath\":\"" + target +
               "\",\"thumbnail_path\":null,\"width\":1,\"height\":2,\"created_at\":\"x\","
               "\"uploaded_media_id\":null,\"annotations_json\":null}}",
           std::string("update_capture\n{\"id\":\"a\",\"pngBytes\":[1,2,3]}"),
           "save_capture_to_file\n{\"pngBytes\":[1],\"path\":\"" + target + "\"}",
           "queue_upload\n{\"id\":\"b\",\"filepath\":\"" + target + "\",\"filename\":\"v\"}",
           std::string("save_capture_to_file\n{\"pngBytes\":[1],\"path\":\"inside.png\"}"),
       }) {
    feed(input);
  }

  EXPECT_TRUE(fs::is_empty(outside)) << "a command wrote into " << outside;
  // A file named by a bare relative path would be created in the current directory, and this check
  // looks for it there.
  EXPECT_FALSE(fs::exists(started_in / "inside.png")) << "a relative path left the work folder";
  // The relative-path check above only means something if the working directory is still the one
  // the test started in.
  EXPECT_EQ(fs::current_path(), started_in);
  fs::remove_all(outside);
}

}  // namespace
