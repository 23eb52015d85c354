/*
 * Checks scan_folder, which walks a folder tree and lists the images it finds with their paths,
 * names and pixel sizes. The ScanFolder fixture makes a fresh temporary root for each test and
 * writes fixture images into it. It also turns scan results into paths relative to that root. The
 * helper scanned fails the test on an error result, and scanned_in_time adds a time limit for
 * scans of link trees. The tests pin down which files count as images, the listing order, the
 * handling of links, cycles, depth and unreadable folders, how paths are spelled, and the JSON
 * that the scan_folder command answers once a window has been granted the folder.
 */
#include "library/scan.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "commands/file_grants.h"
#include "commands/program_commands.h"
#include "image_fixtures.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace fx = fixtures;

// Each test gets its own root under the system temp folder, removed afterwards with everything in
// it.
class ScanFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-scan.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder. A null
    // result means no folder was made, and the test stops.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner permissions are restored first because some tests strip every permission from folders,
    // and remove_all could not list or empty those otherwise. Errors are ignored so that a
    // half-made tree does not fail teardown.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  void write(const std::string& relative, const std::string& bytes) {
    // Parent folders are made first, so relative may name a file several levels down.
    fs::create_directories((root_ / relative).parent_path());
    fx::write_file(root_ / relative, bytes);
  }

  // The scan's files as paths below the root, in the scan's order.
  std::vector<std::string> relative_paths(const std::vector<ScannedImage>& images) const {
    std::vector<std::string> paths;
    for (const ScannedImage& image : images) {
      // Every path must lie under the root joined by one slash. substr then cuts off the root and
      // the slash, so root/sub/a.png gives sub/a.png.
      EXPECT_TRUE(image.filepath.starts_with(root_.string() + "/")) << image.filepath;
      paths.push_back(image.filepath.substr(root_.string().size() + 1));
    }
    return paths;
  }

  std::set<std::string> relative_set(const std::vector<ScannedImage>& images) const {
    const auto paths = relative_paths(images);
    // A set, for tests where the scan's order does not matter.
    return {paths.begin(), paths.end()};
  }

  fs::path root_;
};

std::vector<ScannedImage> scanned(const fs::path& folder) {
  // On an error the test fails with the message, and the caller gets an empty list instead of
  // stopping.
  auto images = scan_folder(folder.string());
  EXPECT_TRUE(images) << images.error();
  return images ? *images : std::vector<ScannedImage>{};
}

// `scanned` for trees of links, which could keep a scan going for ever: the test
// fails on its own after a while rather than waiting for the runner's timeout.
std::vector<ScannedImage> scanned_in_time(const fs::path& folder) {
  // The lambda copies folder, so the scan's thread does not depend on the caller's frame.
  auto scan = std::async(std::launch::async, [folder] { return scan_folder(folder.string()); });
  if (scan.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the scan of " << folder << " did not end within 20 s";
    // The future from std::async would wait for the scan in its destructor, so returning would
    // hang too. Output is flushed first because _Exit runs no exit handlers, and the failure
    // report would otherwise be lost.
    std::fflush(stdout);
    std::_Exit(1);  // the scan's thread cannot be stopped or joined
  }
  auto images = scan.get();
  EXPECT_TRUE(images) << images.error();
  return images ? *images : std::vector<ScannedImage>{};
}

// Files are kept by their last extension, in any letter case, and only when their content decodes
// as a picture. A PNG named .tif, README or with a trailing .bak is left out. So are names with no
// stem (".png"), an empty extension ("image."), text named .png, an empty .jpg, and PNG bytes
// named .jpg.
TEST_F(ScanFolder, KeepsImagesByExtensionAndContent) {
  struct File {
    const char* name;
    std::string bytes;
    // Zero when the file must not be listed.
    std::uint32_t width, height;
  };
  const std::string png = fx::png(8, 6);
  // The BMP fixture is made with height -5 and is expected to be listed as 4x5.
  const File files[] = {
      {"photo.PNG", fx::png(800, 600), 800, 600},
      {"b.JpEg", fx::jpeg(640, 480), 640, 480},
      {"x.tar.png", png, 8, 6},
      {"anim.gif", fx::gif(3, 2), 3, 2},
      {"old.bmp", fx::bmp(4, -5), 4, 5},
      {"pic.webp", fx::webp_lossless(9, 9), 9, 9},
      {"scan.tif", png, 0, 0},
      {"README", png, 0, 0},
      {".png", png, 0, 0},
      {"image.", png, 0, 0},
      {"x.png.bak", png, 0, 0},
      {"fake.png", "this is a text file, not a picture\n", 0, 0},
      {"empty.jpg", "", 0, 0},
      {"shot.jpg", png, 0, 0},
  };
  // Only files with a non-zero width get a key, so files that must be left out never appear in
  // expected.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> expected;
  for (const File& file : files) {
    write(file.name, file.bytes);
    if (file.width) {
      expected[file.name] = {file.width, file.height};
    }
  }
  // A folder whose name has an image extension must not be listed.
  fs::create_directory(root_ / "folder.png");

  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> listed;
  // Every file here sits directly in root_, so filepath must be root_ joined with filename.
  for (const ScannedImage& image : scanned(root_)) {
    EXPECT_EQ(image.filepath, (root_ / image.filename).string());
    listed[image.filename] = {image.width, image.height};
  }
  EXPECT_EQ(listed, expected);
}

// The scan goes depth first. Each folder's images come as one unbroken run at the place the folder
// holds in its parent's listing, and that listing is not sorted.
TEST_F(ScanFolder, EachFolderIsOneBlockWhereItStandsInItsParent) {
  for (const char* path : {"a1.png", "a2.png", "sub/s1.png", "sub/deeper/d1.png", "sub/s2.png",
                           "sub/deeper/d2.png", "b1.png", "other/o1.png", "other/o2.png"}) {
    write(path, fx::png(2, 2));
  }
  const std::vector<std::string> paths = relative_paths(scanned(root_));
  ASSERT_EQ(paths.size(), 9u);

  for (const std::string folder : {"sub/", "sub/deeper/", "other/"}) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].starts_with(folder)) {
        at.push_back(i);
      }
    }
    ASSERT_FALSE(at.empty()) << folder;
    // A run is unbroken when its first and last index span exactly as many places as it has
    // entries. Indices 2, 3, 4 give 4 - 2 + 1 = 3 for three entries, while 2, 3, 5 give 4.
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << folder << " is split";
  }

  // The top-level entries appear in the order the system lists them.
  std::vector<std::string> listing;
  // readdir returns entries in the file system's own order, which is the order the scan is
  // expected to follow at the top.
  DIR* dir = opendir(root_.c_str());
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      listing.push_back(name);
    }
  }
  closedir(dir);
  std::vector<std::string> tops;
  for (const std::string& path : paths) {
    const std::string top = path.substr(0, path.find('/'));
    // Consecutive paths with the same first component collapse to one, giving the top-level
    // entries in scan order. Each of them holds an image, so both lists have the same length.
    if (tops.empty() || tops.back() != top) {
      tops.push_back(top);
    }
  }
  EXPECT_EQ(tops, listing);
}

TEST_F(ScanFolder, FollowsLinksButEndsCyclesAndSkipsWhatCannotBeRead) {
  write("tree/a/img.png", fx::png(5, 5));
  write("outside/far.png", fx::png(5, 5));
  const fs::path tree = root_ / "tree";
  // The links up, self and root all lead back to tree or a folder inside it, so following them
  // would repeat the walk without end. b leads outside the tree and is followed.
  fs::create_directory_symlink("..", tree / "a" / "up");
  fs::create_directory_symlink(".", tree / "a" / "self");
  fs::create_directory_symlink(tree, tree / "a" / "root");
  fs::create_directory_symlink("../outside", tree / "b");
  // A file link to a readable image is listed under the link's own name. gone.png points nowhere
  // and is skipped.
  fs::create_symlink("a/img.png", tree / "link.png");
  fs::create_symlink("nowhere/gone.png", tree / "gone.png");
  // FIFOs with image names, and a link to one, must be left out of the listing.
  ASSERT_EQ(mkfifo((tree / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((tree / "a" / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("pipe.png", tree / "pipe-link.gif");

  // A folder reached through a link is listed under that link's path; a link back to
  // a folder on the way down is passed over.
  EXPECT_EQ(relative_set(scanned_in_time(tree)),
            (std::set<std::string>{"tree/a/img.png", "tree/b/far.png", "tree/link.png"}));
}

TEST_F(ScanFolder, ListsAFolderThatLinksReachManyWaysOnce) {
  struct Case {
    const char* name;
    int links;   // links from each level to the next
    int levels;  // the image lies in the last one
  };
  const Case cases[] = {
      {"two links to one folder", 2, 1},
      {"a chain of 12 levels, two links each", 2, 12},
      {"a chain of 40 levels, two links each", 2, 40},
      {"a chain of 20 levels, five links each", 5, 20},
  };
  // Each case gets its own chain folder named by its link and level counts, so folders from
  // earlier cases do not join in.
  for (const Case& c : cases) {
    const fs::path chain = root_ / std::to_string(c.links) / std::to_string(c.levels);
    for (int level = 0; level < c.levels; ++level) {
      // This loop makes levels c0 up to c(levels-1), each with links to the next level. The last
      // level exists only once write puts the image in it.
      fs::create_directories(chain / ("c" + std::to_string(level)));
      for (int link = 0; link < c.links; ++link) {
        fs::create_directory_symlink(
            "../c" + std::to_string(level + 1),
            chain / ("c" + std::to_string(level)) / ("l" + std::to_string(link)));
      }
    }
    write(fs::relative(chain, root_) / ("c" + std::to_string(c.levels)) / "img.png", fx::png(1, 1));
    // Following every link separately would reach the last level by links^levels paths, such as
    // 2^40 or 5^20. The single result shows that each folder is scanned once, however many ways
    // lead to it.
    const std::vector<ScannedImage> images = scanned_in_time(chain / "c0");
    ASSERT_EQ(images.size(), 1u) << c.name;
    EXPECT_EQ(images[0].filename, "img.png") << c.name;
  }
}

TEST_F(ScanFolder, PassesOverFoldersDeeperThanItsBound) {
  std::string path;
  // The loop builds d/d/... 70 levels deep with images at depths 10, 64 and 70. Only the first two
  // are listed, so a folder 64 levels down is still scanned and one 70 levels down is not.
  for (int level = 1; level <= 70; ++level) {
    path += "d/";
    if (level == 10 || level == 64 || level == 70) {
      write(path + "at" + std::to_string(level) + ".png", fx::png(1, 1));
    }
  }
  std::set<std::string> names;
  for (const ScannedImage& image : scanned(root_)) {
    names.insert(image.filename);
  }
  EXPECT_EQ(names, (std::set<std::string>{"at10.png", "at64.png"}));
}

TEST_F(ScanFolder, PassesOverAFolderItCannotOpen) {
  write("tree/locked/in.png", fx::png(1, 1));
  write("tree/open/out.png", fx::png(1, 1));
  write("tree/top.png", fx::png(1, 1));
  write("closed/in.png", fx::png(1, 1));
  // root_ gets search permission for group and others, so a process that has switched to another
  // user can still reach the folders inside it.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root_ / "tree" / "locked", fs::perms::none);
  // A starting folder that cannot be opened is not an error: the scan answers an empty list. A
  // locked folder inside the tree is simply left out.
  fs::permissions(root_ / "closed", fs::perms::none);
  auto passed_over = [this] {
    auto closed = scan_folder((root_ / "closed").string());
    return relative_set(scanned(root_ / "tree")) ==
               std::set<std::string>{"tree/open/out.png", "tree/top.png"} &&
           closed && closed->empty();
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(passed_over());
    return;
  }
  // Permissions do not stop root: the scan runs in a forked child that has become
  // nobody (forked, not re-executed, so it sees this test's folder).
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child exits with 0 only when both the user switch and the checks in passed_over succeed.
  // Any failure exits with 1.
  EXPECT_EXIT(
      {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        std::_Exit(dropped && passed_over() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ScanFolder, FilepathsBeginWithTheFolderExactlyAsGiven) {
  write("pics/trip/a.PNG", fx::png(800, 600));
  const std::string base = root_.string();
  // The folder string is joined to entry names as given, with no clean-up of doubled slashes, "."
  // or "..". A single trailing slash is not doubled, but "pics//" keeps both of its slashes.
  const std::pair<std::string, std::string> cases[] = {
      {base + "/pics", base + "/pics/trip/a.PNG"},
      {base + "/pics/", base + "/pics/trip/a.PNG"},
      {base + "/pics//", base + "/pics//trip/a.PNG"},
      {base + "//pics/./", base + "//pics/./trip/a.PNG"},
      {base + "/pics/trip/../trip", base + "/pics/trip/../trip/a.PNG"},
  };
  for (const auto& [folder, filepath] : cases) {
    const auto images = scanned(folder);
    ASSERT_EQ(images.size(), 1u) << folder;
    EXPECT_EQ(images[0].filepath, filepath);
    // filename is the bare name, whatever way the folder was spelled.
    EXPECT_EQ(images[0].filename, "a.PNG");
  }
}

// Each byte that is not valid UTF-8, in a folder name or a file name, becomes one three-byte
// replacement sequence in the reported strings. The lone byte after caf is one such byte, and the
// two bytes before x give two sequences.
TEST_F(ScanFolder, NamesThatAreNotUtf8AreShownWithReplacements) {
  write("caf\xE9/\xFF\xFEx.png", fx::png(3, 4));
  const auto images = scanned(root_);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].filename, "\xEF\xBF\xBD\xEF\xBF\xBDx.png");
  EXPECT_EQ(images[0].filepath, root_.string() + "/caf\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBDx.png");
}

TEST_F(ScanFolder, OnlyAPathThatIsNoFolderIsAnError) {
  write("file.png", fx::png(1, 1));
  fs::create_directory(root_ / "empty");
  fs::create_directory_symlink("empty", root_ / "link");
  const std::string base = root_.string();
  for (const std::string& path :
       {base + "/file.png", base + "/missing", std::string(), base + std::string("\0/empty", 7)}) {
    auto images = scan_folder(path);
    ASSERT_FALSE(images) << path;
    EXPECT_EQ(images.error(), "Not a directory: " + path);
  }
  EXPECT_TRUE(scanned(root_ / "empty").empty());
  // A link to a folder is scanned as that folder.
  EXPECT_TRUE(scanned(root_ / "link").empty());
}

TEST_F(ScanFolder, CommandAnswersTheRecordsAsJson) {
  write("a.PNG", fx::png(800, 600));
  CaptureState state;
  FileGrants grants;
  CommandContext context{state};
  context.file_grants = &grants;
  const CommandTable table = program_commands();
  const std::string folder = root_.string();
  // As the open dialog of window 7 returned the folder for an import.
  const std::uint64_t window = 7;
  // The command scans only folders granted to the calling window, so the grant is made for window
  // 7 and every dispatch passes that same window.
  grants.grant_import_folders(window, {folder});
  const auto scan = [&](const std::string& path) {
    // The answer has two layers. The outer one says whether dispatch handled the call; the inner
    // one holds the command's JSON text or its error.
    return dispatch(table, "scan_folder", R"({"folderPath":")" + path + R"("})", context, window);
  };

  auto listed = scan(folder);
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ(**listed, R"([{"filepath":")" + folder +
                          R"(/a.PNG","filename":"a.PNG","width":800,"height":600}])");

  auto refused = scan(folder + "/a.PNG");
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error(), "Not a directory: " + folder + "/a.PNG");

  // Once the only image is removed, the command answers an empty JSON array rather than an error.
  fs::remove(root_ / "a.PNG");
  auto empty = scan(folder);
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ(**empty, "[]");
}

}  // namespace
}  // namespace vantrel
