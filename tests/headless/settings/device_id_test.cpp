/*
 * Checks the get_device_id command through answer(). The first call makes an id and stores it in
 * device_id in the profile's data folder. Later calls read that file back, and whatever the file
 * holds, byte for byte, is the reply.
 */
#include "settings/device_id.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::answer;
using testing::read_file;
using testing::TemporaryProfile;
using testing::write_file;

TEST(DeviceId, MadeOnceAndThenReadAsStored) {
  TemporaryProfile profile;
  auto first = answer("get_device_id", "{}");
  const std::string id = nlohmann::json::parse(first);
  // 36 characters, the text form of a random (version 4) UUID: lowercase hex, dashes at 8, 13, 18
  // and 23, '4' at 14, and one of 8, 9, a or b at 19.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  for (std::size_t dash : {8u, 13u, 18u, 23u}) {
    EXPECT_EQ(id[dash], '-') << id;
  }
  EXPECT_EQ(read_file(profile.data / "device_id"), id) << "no line feed";
  // A second call must return the stored id rather than make a new one.
  EXPECT_EQ(answer("get_device_id", "{}"), first);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.data), {}), 1)
      << "no temporary file is left behind";
  // Once the file is deleted, the next call has to generate and store a fresh id.
  std::filesystem::remove(profile.data / "device_id");
  EXPECT_NE(answer("get_device_id", "{}"), first) << "a deleted file gives a new id";
}

TEST(DeviceId, AnExistingFileIsTheIdWhateverItHolds) {
  struct FileCase {
    const char* name;
    std::string content;
    std::string reply;
  };
  const FileCase cases[] = {
      {"edited to end in a line feed", "abc\n", "\"abc\\n\""},
      {"empty file", "", "\"\""},
      {"not UTF-8", "ab\xff", "!Failed to read device ID: stream did not contain valid UTF-8"},
  };
  // The file is never rewritten, even when it is empty or ends in a line feed; only bytes that
  // aren't UTF-8 make the call fail, with a reply that starts with '!'.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    write_file(profile.data / "device_id", c.content);
    EXPECT_EQ(answer("get_device_id", "{}"), c.reply);
    EXPECT_EQ(read_file(profile.data / "device_id"), c.content) << "never replaced";
  }
}

}  // namespace
}  // namespace vantrel
