// What a page may touch through the program's file commands: only what the library
// holds, what the file dialogs gave its own window, and the captures folder; never a
// path it merely names. Each step is one command from one window, in order, on a real
// library and real files.
#include "commands/file_grants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "commands/program_commands.h"
#include "image_fixtures.h"
#include "library/upload_queue.h"
#include "platform/linux/pixbuf_decoder.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Caller ids for the commands. File grants are kept per id, so a folder granted to dashboard does
// not reach other_dashboard, and editor is the window that makes captures and saves.
constexpr std::uint64_t dashboard = 1;
constexpr std::uint64_t editor = 2;
constexpr std::uint64_t other_dashboard = 3;

// Builds a fresh profile with capture state, per-window file grants and an image decoder in one
// command context, then lays out files. picked_ plays the folder the open dialog chose for the
// dashboard, other_ a folder chosen in another window, and home_ holds files that no grant covers.
// Every command goes through dispatch just as a page's call would.
class PageFileReach : public ::testing::Test {
 protected:
  PageFileReach() {
    // The context keeps pointers to grants_ and decoder_. Both are declared before context_, so
    // they outlive it.
    context_.file_grants = &grants_;
    context_.image_decoder = &decoder_;
    picked_ = profile_.root / "picked";
    other_ = profile_.root / "other";
    home_ = profile_.root / "home";
    const std::string picture = png_text();
    testing::write_file(picked_ / "a.png", picture);
    testing::write_file(picked_ / "sub" / "b.png", picture);
    testing::write_file(other_ / "c.png", picture);
    testing::write_file(home_ / "notes.txt", "my notes");
    testing::write_file(home_ / "secret.png", picture);
    // A file in the captures folder with no library record. It shows that the folder alone does
    // not let a page read a file until some record names it.
    testing::write_file(profile_.captures / "orphan.png", picture);
    // Links that lead out of granted places: one from the captures folder to a home file, and a
    // file link and a folder link inside the chosen folder. Imports follow links to their targets,
    // so these are refused until a scan of the chosen folder has found the file link.
    fs::create_symlink(home_ / "secret.png", profile_.captures / "link.png");
    fs::create_symlink(home_ / "secret.png", picked_ / "linked.png");
    fs::create_symlink(home_, picked_ / "home-link");
  }

  // Makes a capture through create_capture_from_bytes, sending a 4 by 4 PNG as an array of byte
  // values. The parsed reply carries the new capture's id and filepath, and later steps use that
  // file as the one the library already holds.
  Json make_capture() {
    Json bytes = Json::array();
    for (unsigned char byte : fixtures::png(4, 4)) {
      bytes.push_back(byte);
    }
    return Json::parse(send(editor, "create_capture_from_bytes",
                            {{"pngBytes", bytes}, {"width", 4}, {"height", 4}}));
  }

  static std::string png_text() { return fixtures::png(4, 4); }

  // The reply text, or "!" and the refusal.
  std::string send(std::uint64_t window, std::string_view command, const Json& arguments) {
    // dispatch yields no value when the table lacks the command. Otherwise it holds either the
    // reply text or a refusal, and the "!" prefix lets each helper below tell the two apart with
    // one test.
    auto result = dispatch(table_, command, arguments.dump(), context_, window);
    if (!result) {
      return "!no such command";
    }
    return *result ? **result : "!" + result->error();
  }

  std::string read(std::uint64_t window, const fs::path& path) {
    const std::string reply = send(window, "read_file_bytes", {{"filepath", path.string()}});
    // Success collapses to "read", so steps compare outcomes rather than file bytes; a refusal
    // passes through whole.
    return reply.starts_with("!") ? reply : "read";
  }

  std::string thumbnail(std::uint64_t window, const fs::path& path) {
    // Asks for a 2 by 2 thumbnail; any successful reply collapses to "made".
    const std::string reply =
        send(window, "read_thumbnail", {{"filepath", path.string()}, {"width", 2}, {"height", 2}});
    return reply.starts_with("!") ? reply : "made";
  }

  Json import_record(const fs::path& path, int n) {
    // n keeps each record id unique, so importing one path twice makes two records instead of an
    // id clash.
    return {{"id", "import-" + std::to_string(n)},
            {"filepath", path.string()},
            {"width", 4},
            {"height", 4},
            {"created_at", "2026-12-17T00:00:00.000Z"}};
  }

  // The outcome of importing one file from `window`: "added" or the refusal.
  std::string import(std::uint64_t window, const fs::path& path) {
    // Sends a list of exactly one record. The reply is an array of outcomes, one per record: null
    // for an accepted record or an error string, so element 0 is this record's outcome. A refusal
    // of the whole call is passed on unchanged.
    const std::string reply = send(window, "add_capture_records",
                                   {{"records", Json::array({import_record(path, n_++)})}});
    if (reply.starts_with("!")) {
      return reply;
    }
    const Json outcome = Json::parse(reply).at(0);
    return outcome.is_null() ? "added" : "!" + outcome.get<std::string>();
  }

  std::string scan(std::uint64_t window, const fs::path& folder) {
    const std::string reply = send(window, "scan_folder", {{"folderPath", folder.string()}});
    // A successful scan replies with a JSON array of found files, and only its length is compared,
    // e.g. "4 found" for the chosen folder.
    return reply.starts_with("!") ? reply : std::to_string(Json::parse(reply).size()) + " found";
  }

  std::string save(std::uint64_t window, const fs::path& path, const std::string& bytes) {
    // The bytes go as an array of numbers. A reply of "null" means the file was written, and any
    // other reply, refusals included, is returned as it came.
    Json list = Json::array();
    for (unsigned char byte : bytes) {
      list.push_back(byte);
    }
    const std::string reply =
        send(window, "save_capture_to_file", {{"pngBytes", list}, {"path", path.string()}});
    return reply == "null" ? "saved" : reply;
  }

  std::string queue(std::uint64_t window, const std::string& id, const fs::path& path) {
    // The filename is fixed; only id and filepath vary between cases. A reply of "null" means the
    // upload was queued.
    const std::string reply = send(
        window, "queue_upload", {{"id", id}, {"filepath", path.string()}, {"filename", "f.png"}});
    return reply == "null" ? "queued" : reply;
  }

  testing::TemporaryProfile profile_;
  CaptureState state_;
  FileGrants grants_;
  PixbufDecoder decoder_;
  // context_ takes state_ in its initializer, so state_ must be declared above it.
  CommandContext context_{state_};
  const CommandTable table_ = program_commands();
  fs::path picked_, other_, home_;
  int n_ = 0;
};

// Refusal of read_file_bytes and read_thumbnail when no record names the path as spelt. A spelling
// with "/./" or ".." gets this refusal even when it leads to a recorded file.
std::string no_record(const fs::path& path) {
  return "!Failed to read file " + path.string() + ": no record of the library holds this file";
}

// Refusal of an import whose path, once ".." steps and links are followed, lies under neither a
// folder granted to the calling window nor the captures folder.
std::string outside(const fs::path& path) {
  return "!Failed to insert record: " + path.string() +
         " lies neither in a folder chosen for an import in this window nor in the captures "
         "folder";
}

// The steps share state and run in order. Earlier imports make later reads succeed, the scan lets
// the later import of the link succeed, and the last step drops the dashboard's grants, so moving
// a step changes what other steps expect.
TEST_F(PageFileReach, ReadsImportsAndScansReachOnlyTheLibraryAndTheChosenFolders) {
  // The toolbar's capture, and the folders the open dialog gave two dashboards.
  const Json capture = make_capture();
  // The captured file lies in the captures folder and already has a record, so it is readable at
  // once.
  const fs::path captured = capture["filepath"].get<std::string>();
  // Grants a folder to one window as the open dialog would, keyed by the window's id.
  grants_.grant_import_folders(dashboard, {picked_.string()});
  grants_.grant_import_folders(other_dashboard, {other_.string()});

  struct Step {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  // Reads compare the path as spelt, so climb_to_db fails for want of a record. An import instead
  // follows the ".." and finds the path ends in the profile root beside the captures folder,
  // outside every grant.
  const fs::path climb_to_db = profile_.captures / ".." / "captures.db";
  const fs::path climb_home = picked_ / ".." / "home" / "notes.txt";
  const std::vector<Step> steps = {
      {"read a record's file", [&] { return read(dashboard, captured); }, "read"},
      {"read an imported file before it is imported",
       [&] { return read(dashboard, picked_ / "a.png"); }, no_record(picked_ / "a.png")},
      {"read a file of the captures folder with no record",
       [&] { return read(dashboard, profile_.captures / "orphan.png"); },
       no_record(profile_.captures / "orphan.png")},
      {"read the home folder", [&] { return read(dashboard, home_ / "notes.txt"); },
       no_record(home_ / "notes.txt")},
      {"read a system file", [&] { return read(dashboard, "/etc/passwd"); },
       no_record("/etc/passwd")},
      {"read a link from the captures folder to outside",
       [&] { return read(dashboard, profile_.captures / "link.png"); },
       no_record(profile_.captures / "link.png")},
      {"read the database by a climb", [&] { return read(dashboard, climb_to_db); },
       no_record(climb_to_db)},
      {"thumbnail of a record's file", [&] { return thumbnail(dashboard, captured); }, "made"},

      {"import from the chosen folder", [&] { return import(dashboard, picked_ / "a.png"); },
       "added"},
      {"import from below the chosen folder, by a climb that stays inside",
       [&] { return import(dashboard, picked_ / "sub" / ".." / "sub" / "b.png"); }, "added"},
      {"import a file of the captures folder",
       [&] { return import(dashboard, profile_.captures / "orphan.png"); }, "added"},
      {"import from the home folder", [&] { return import(dashboard, home_ / "notes.txt"); },
       outside(home_ / "notes.txt")},
      {"import a system file", [&] { return import(dashboard, "/etc/passwd"); },
       outside("/etc/passwd")},
      {"import a link from the captures folder to outside",
       [&] { return import(dashboard, profile_.captures / "link.png"); },
       outside(profile_.captures / "link.png")},
      {"import by a climb out of the chosen folder", [&] { return import(dashboard, climb_home); },
       outside(climb_home)},
      {"import the database by a climb out of the captures folder",
       [&] { return import(dashboard, climb_to_db); }, outside(climb_to_db)},
      {"import a link out of the chosen folder, before a scan found it",
       [&] { return import(dashboard, picked_ / "linked.png"); }, outside(picked_ / "linked.png")},
      {"import from a folder the dialog gave another window",
       [&] { return import(dashboard, other_ / "c.png"); }, outside(other_ / "c.png")},
      {"the same from that window", [&] { return import(other_dashboard, other_ / "c.png"); },
       "added"},
      {"an editor imports from the dashboard's folder",
       [&] { return import(editor, picked_ / "a.png"); }, outside(picked_ / "a.png")},

      {"read the imported file", [&] { return read(editor, picked_ / "a.png"); }, "read"},
      {"read it a second time", [&] { return read(dashboard, picked_ / "a.png"); }, "read"},
      {"import it a second time, as another record",
       [&] { return import(dashboard, picked_ / "a.png"); }, "added"},
      {"read the file by another spelling", [&] { return read(editor, picked_ / "." / "a.png"); },
       no_record(picked_ / "." / "a.png")},
      {"read the captures folder's file once recorded",
       [&] { return read(dashboard, profile_.captures / "orphan.png"); }, "read"},
      {"thumbnail of the imported file", [&] { return thumbnail(dashboard, picked_ / "a.png"); },
       "made"},
      {"thumbnail of a file outside the library",
       [&] { return thumbnail(dashboard, home_ / "secret.png"); }, no_record(home_ / "secret.png")},

      {"scan the chosen folder", [&] { return scan(dashboard, picked_); }, "4 found"},
      {"scan below it", [&] { return scan(dashboard, picked_ / "sub"); }, "1 found"},
      {"scan the captures folder", [&] { return scan(dashboard, profile_.captures); }, "3 found"},
      {"scan the home folder", [&] { return scan(dashboard, home_); },
       "!Failed to scan folder " + home_.string() +
           ": not a folder chosen for an import in this window"},
      {"scan the root", [&] { return scan(dashboard, "/"); },
       "!Failed to scan folder /: not a folder chosen for an import in this window"},
      {"scan a link out of the chosen folder",
       [&] { return scan(dashboard, picked_ / "home-link"); },
       "!Failed to scan folder " + (picked_ / "home-link").string() +
           ": not a folder chosen for an import in this window"},
      {"scan another window's folder", [&] { return scan(dashboard, other_); },
       "!Failed to scan folder " + other_.string() +
           ": not a folder chosen for an import in this window"},
      {"import what the scan found through a link in the chosen folder",
       [&] { return import(dashboard, picked_ / "linked.png"); }, "added"},
      {"a window closed takes its grants",
       [&] {
         // forget drops the dashboard's grants, so b.png, which was accepted from this folder
         // earlier, now lies outside.
         grants_.forget(dashboard);
         return import(dashboard, picked_ / "sub" / "b.png");
       },
       outside(picked_ / "sub" / "b.png")},
  };
  // Each failed expectation carries its step's label, so a mismatch names its step and the
  // remaining steps still run.
  for (const Step& step : steps) {
    EXPECT_EQ(step.run(), step.expected) << step.what;
  }
}

// Only the capture's own file, under the capture's own id and spelt exactly as recorded, is
// queued. A climb that leads to the same file is refused, and a made-up id is named in its refusal
// like a real one.
TEST_F(PageFileReach, AnUploadIsQueuedOnlyForACapturesOwnFile) {
  const Json capture = make_capture();
  const std::string id = capture["id"];
  const fs::path captured = capture["filepath"].get<std::string>();
  struct Case {
    const char* what;
    std::string id;
    fs::path path;
    std::string expected;
  };
  // Refusal text naming both the path and the id asked for.
  const auto not_its_file = [](const fs::path& path, const std::string& of) {
    return "!Failed to queue upload: " + path.string() + " is not the file of capture " + of;
  };
  const Case cases[] = {
      {"a text file of the home folder", id, home_ / "notes.txt",
       not_its_file(home_ / "notes.txt", id)},
      {"a system file under no capture", "made-up", "/etc/passwd",
       not_its_file("/etc/passwd", "made-up")},
      {"another file of the captures folder", id, profile_.captures / "orphan.png",
       not_its_file(profile_.captures / "orphan.png", id)},
      {"the capture's file by a climb", id,
       profile_.captures / ".." / "captures" / captured.filename(),
       not_its_file(profile_.captures / ".." / "captures" / captured.filename(), id)},
      {"the capture's own file", id, captured, "queued"},
      {"the capture's own file a second time, queued afresh", id, captured, "queued"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue(editor, c.id, c.path), c.expected) << c.what;
  }
  // Two successful queue calls leave one pending entry, so queuing the same capture again does not
  // add a second entry.
  auto queued = get_pending_uploads();
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ((*queued)[0].filepath, captured.string());
}

// A save grant names one exact path for one window, and the first save uses it up. A climb
// spelling of that path, a call from another window and a second save are all refused.
TEST_F(PageFileReach, AnExportWritesOnceWhereTheSaveDialogOfItsWindowPointed) {
  const fs::path chosen = profile_.root / "exports" / "out.png";
  const fs::path autostart = home_ / ".config" / "autostart" / "x.desktop";
  grants_.grant_save(editor, chosen.string());
  struct Case {
    const char* what;
    std::uint64_t window;
    fs::path path;
    std::string expected;
  };
  const auto refused = [](const fs::path& path) {
    return "!Failed to save file: " + path.string() +
           ": the save dialog did not choose this path in this window";
  };
  const Case cases[] = {
      {"a start-up entry", editor, autostart, refused(autostart)},
      {"the chosen path by a climb", editor,
       profile_.root / "exports" / ".." / "exports" / "out.png",
       refused(profile_.root / "exports" / ".." / "exports" / "out.png")},
      {"the path another window's dialog chose", other_dashboard, chosen, refused(chosen)},
      {"the chosen path", editor, chosen, "saved"},
      {"the chosen path a second time", editor, chosen, refused(chosen)},
  };
  for (const Case& c : cases) {
    // The case label doubles as the bytes written, so the file's content afterwards shows which
    // case wrote it: only "the chosen path".
    EXPECT_EQ(save(c.window, c.path, c.what), c.expected) << c.what;
  }
  EXPECT_EQ(testing::read_file(chosen), "the chosen path");
  // Refused saves must create nothing, not even the parent folders of the refused path.
  EXPECT_FALSE(fs::exists(autostart));
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

}  // namespace
}  // namespace vantrel
