/*
 * Exercises save_capture_to_file against a real folder on disk. Each test gets its own folder
 * under the system temp directory, writes into it, and then inspects bytes, file modes and
 * leftover entries. The cases cover creating missing parents, replacing an existing file, writing
 * through a symbolic link, a write that fails part way, and targets that are folders, pipes or
 * devices. The exact error texts the function returns are checked too.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/export.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

class SaveCaptureToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the folder unique per process and per test, so
    // simultaneous runs and different cases never share files.
    folder_ = fs::temp_directory_path() /
              ("vantrel-export-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes any leftover folder of the same name so each test starts from an empty one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A missing file gives an empty string, because the stream
    // fails to open and the iterator range is empty.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Sorted names of the folder's direct entries, so a test can assert that nothing but the target
  // sits beside it.
  std::vector<std::string> folder_entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  fs::path folder_;
};

TEST_F(SaveCaptureToFile, WritesBytesUnchangedWhereverTheyGo) {
  // Holds a zero byte, 255 and CR LF, so any text-mode conversion or string-terminating handling
  // would alter the output.
  const Bytes png = {0x89, 'P', 'N', 'G', 0, 255, 13, 10};
  struct Case {
    const char* name;
    fs::path path;
    Bytes bytes;
  };
  const Case cases[] = {
      {"missing folders are created", folder_ / "a" / "b" / "c" / "shot.png", png},
      {"zero bytes make an empty file", folder_ / "empty.png", {}},
      {"not checked to be a PNG", folder_ / "text.png", {'h', 'i'}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save_capture_to_file(c.bytes, c.path.string())) << c.name;
    EXPECT_EQ(contents(c.path), std::string(c.bytes.begin(), c.bytes.end())) << c.name;
  }
  // The freshly created deepest folder holds only the target, so no other file was left next to
  // it.
  EXPECT_EQ(folder_entries(folder_ / "a" / "b" / "c"), std::vector<std::string>{"shot.png"});
}

TEST_F(SaveCaptureToFile, ReplacesAFileKeepingItsModeAndLeavesNoTemporaryBehind) {
  const fs::path path = folder_ / "shot.png";
  put(path, "an older and longer picture");
  // The old file gets mode 0640 before the save, and the check below requires the replacement to
  // carry the same permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(save_capture_to_file({'n', 'e', 'w'}, path.string()));
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  // The shorter new contents replaced the longer old ones entirely, and no other entry remains in
  // the folder.
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"shot.png"});
}

TEST_F(SaveCaptureToFile, BareFileNameGoesToTheWorkingFolder) {
  const fs::path before = fs::current_path();
  // The working directory is process-wide, so it is restored before any assertion can return early
  // and leave other tests in this folder.
  fs::current_path(folder_);
  auto saved = save_capture_to_file({'x'}, "bare.png");
  fs::current_path(before);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(contents(folder_ / "bare.png"), "x");
}

TEST_F(SaveCaptureToFile, WritesThroughALink) {
  put(folder_ / "real.png", "old");
  fs::create_symlink(folder_ / "real.png", folder_ / "link.png");
  ASSERT_TRUE(save_capture_to_file({'n', 'e', 'w'}, (folder_ / "link.png").string()));
  // The link must still be a link afterwards, while the new bytes land in the file it points to.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.png"));
  EXPECT_EQ(contents(folder_ / "real.png"), "new");
}

TEST_F(SaveCaptureToFile, AFailedWriteKeepsTheFileItWouldReplace) {
  const fs::path path = folder_ / "shot.png";
  put(path, "the picture saved yesterday");

  // The file size limit makes the write itself fail part way, as a full disk would.
  rlimit saved_limit{};
  // RLIMIT_FSIZE is lowered to 4096 bytes so writing 100000 bytes fails midway with EFBIG. SIGXFSZ
  // is ignored so the process is not killed when the limit is crossed.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = save_capture_to_file(Bytes(100000, 7), path.string());
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_handler);

  ASSERT_FALSE(result);
  // The error is the path followed by the system's text for EFBIG.
  EXPECT_EQ(result.error(), "Failed to save file: " + path.string() + ": File too large");
  // The old contents survive, and no partial file remains beside the target.
  EXPECT_EQ(contents(path), "the picture saved yesterday");
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"shot.png"});
}

TEST_F(SaveCaptureToFile, FailuresNameWhatFailed) {
  put(folder_ / "plain-file", "x");
  fs::create_directories(folder_ / "a-folder");
  struct Case {
    const char* name;
    fs::path path;
    std::string error;
  };
  // The first case's expected text stops at the colon because the system's message after it is not
  // fixed; the loop below compares prefixes only.
  const Case cases[] = {
      {"parent is a file", folder_ / "plain-file" / "shot.png",
       "Failed to create directory: " + (folder_ / "plain-file").string() + ": "},
      {"target is a folder", folder_ / "a-folder",
       "Failed to save file: " + (folder_ / "a-folder").string() + ": Is a directory"},
      {"no file name", folder_.string() + "/",
       "Failed to save file: " + folder_.string() + "/: not a file name"},
      {"a NUL in the path", (folder_ / "plain-file").string() + std::string("\0.png", 5),
       "Failed to save file: " + (folder_ / "plain-file").string() + std::string("\0.png", 5) +
           ": path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    auto result = save_capture_to_file({'x'}, c.path.string());
    ASSERT_FALSE(result) << c.name;
    // Matches by prefix, so each case pins the step and the path while leaving any system text
    // after them free.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
  }
  // The failures created nothing inside the folder and left the plain file's single byte as it
  // was.
  EXPECT_EQ(folder_entries(folder_ / "a-folder"), std::vector<std::string>{});
  EXPECT_EQ(contents(folder_ / "plain-file"), "x");
}

TEST_F(SaveCaptureToFile, RefusesToReplaceWhatIsNoRegularFile) {
  // A FIFO and a link to it are targets that exist but are not regular files.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink(folder_ / "pipe.png", folder_ / "link-to-pipe.png");
  struct Case {
    const char* name;
    fs::path path;
    fs::file_type kept;  // what the name still is afterwards
  };
  std::vector<Case> cases = {
      {"a pipe", folder_ / "pipe.png", fs::file_type::fifo},
      {"a link to a pipe", folder_ / "link-to-pipe.png", fs::file_type::fifo},
  };
  // Only root makes device nodes; a null device of its own stands for /dev/null.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod((folder_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    cases.push_back({"a device", folder_ / "null", fs::file_type::character});
  }
  for (const Case& c : cases) {
    auto saved = save_capture_to_file({'x'}, c.path.string());
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), "Failed to save file: " + c.path.string() + ": not a regular file")
        << c.name;
    // fs::status follows links, so in the link case this checks that the pipe it points to is
    // still a pipe.
    EXPECT_EQ(fs::status(c.path).type(), c.kept) << c.name;
  }
  // The link itself was not replaced by a regular file either.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link-to-pipe.png"));
}

}  // namespace
}  // namespace vantrel
