/*
 * Checks the file helpers on a TemporaryProfile. replace_file writes the whole content, keeps an
 * existing file's mode, writes through a symbolic link and leaves no extra entry behind, even when
 * it fails. create_file_once writes a file only when none exists. create_private_folders makes a
 * folder and its parents with mode 0700. Errors come back as system message text.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::TemporaryProfile;
using testing::write_file;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. The
  // result of stat is not checked, so a failed stat reads as mode 0.
  return status.st_mode & 07777;
}

std::size_t entries_in(const std::filesystem::path& folder) {
  // Counts the folder's entries, which shows whether a temporary file was left beside the target.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(Files, ReplaceWritesWholeAndKeepsPermissions) {
  TemporaryProfile profile;
  const auto fresh = profile.root / "fresh.png";
  ASSERT_TRUE(replace_file(fresh, "abc"));
  EXPECT_EQ(read_file(fresh), "abc");
  // A file that did not exist is created readable and writable by its owner only.
  EXPECT_EQ(mode_of(fresh), 0600u);

  const auto shared = profile.root / "shared.png";
  // The old content is longer than the new, so any leftover bytes after "new" would show in the
  // read.
  write_file(shared, "old content that is longer");
  ::chmod(shared.c_str(), 0644);
  ASSERT_TRUE(replace_file(shared, "new"));
  EXPECT_EQ(read_file(shared), "new");
  EXPECT_EQ(mode_of(shared), 0644u);
  EXPECT_EQ(entries_in(profile.root), 2u) << "no temporary file is left behind";
}

TEST(Files, ReplaceThroughALinkKeepsTheLink) {
  TemporaryProfile profile;
  write_file(profile.root / "dotfiles" / "settings.json", "old");
  std::filesystem::create_symlink(profile.root / "dotfiles" / "settings.json",
                                  profile.root / "settings.json");
  ASSERT_TRUE(replace_file(profile.root / "settings.json", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(profile.root / "settings.json"));
  EXPECT_EQ(read_file(profile.root / "dotfiles" / "settings.json"), "new");
  // The target inside dotfiles was replaced in place, with no second entry beside it.
  EXPECT_EQ(entries_in(profile.root / "dotfiles"), 1u);
}

TEST(Files, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TemporaryProfile profile;
  std::filesystem::create_directories(profile.root / "target");
  EXPECT_EQ(replace_file(profile.root / "target", "x").error(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(profile.root / "target"));
  // Only the directory remains in the root.
  EXPECT_EQ(entries_in(profile.root), 1u);
  EXPECT_EQ(replace_file(profile.root / "missing" / "x.png", "x").error(),
            "No such file or directory");
}

TEST(Files, CreateOnceNeverReplaces) {
  TemporaryProfile profile;
  const auto target = profile.root / "device_id";
  EXPECT_EQ(create_file_once(target, "first"), true);
  // The second call returns false and leaves the first content untouched.
  EXPECT_EQ(create_file_once(target, "second"), false);
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(entries_in(profile.root), 1u);
}

TEST(Files, PrivateFoldersAreMadeWithTheirParents) {
  TemporaryProfile profile;
  ASSERT_TRUE(create_private_folders(profile.root / "a" / "b" / "c"));
  ASSERT_TRUE(create_private_folders(profile.root / "a" / "b" / "c")) << "existing is fine";
  // The top folder and the leaf are checked; the middle folder "b" is not.
  for (const auto& folder : {profile.root / "a", profile.root / "a" / "b" / "c"}) {
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  write_file(profile.root / "file", "");
  // The path runs through a regular file, so creating the folder fails.
  EXPECT_EQ(create_private_folders(profile.root / "file" / "d").error(), "Not a directory");
}

}  // namespace
}  // namespace vantrel
