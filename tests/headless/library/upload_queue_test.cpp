/*
 * Tests the upload queue and file reading commands, mostly through `answer`, which takes a command
 * name and JSON arguments and returns the reply as text. A reply is "null" for a command with
 * nothing to return, or error text after a leading "!". Each test opens a TemporaryProfile, so
 * every case starts from a fresh database. Capture records are added first because the
 * `queue_upload` command refuses a path that is not the recorded file of that capture, and file
 * reading is tried only on paths the library holds.
 */
#include "library/upload_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "library/history.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::answer;
using testing::TemporaryProfile;

// Checks both the empty listing and the stored schema: `sqlite_master` keeps the table's CREATE
// text, which must contain the `attempts` column with its default of 0.
TEST(UploadQueue, NewDatabaseAnswersAnEmptyQueue) {
  TemporaryProfile profile;
  EXPECT_EQ(answer("get_pending_uploads", "{}"), "[]");
  Database db = profile.database();
  auto statement = db.prepare("SELECT sql FROM sqlite_master WHERE name = 'pending_uploads'");
  // Column 0 is read only after the statement prepared and stepped onto a row.
  ASSERT_TRUE(statement && *statement->step());
  EXPECT_NE(statement->column_text(0).find("attempts INTEGER NOT NULL DEFAULT 0"),
            std::string_view::npos);
}

// Each step is a command and its reply; the queue's listing is compared without
// `created_at`, which is checked apart.
struct Step {
  const char* command;
  const char* arguments;
  // Either "null", the expected JSON listing, or "!" followed by the error text.
  const char* reply;
};

TEST(UploadQueue, RowsMoveThroughTheirStates) {
  // Each sequence runs in its own fresh profile, so rows never carry over from one sequence to the
  // next.
  const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
      {"queued twice is one fresh row",
       {{"queue_upload", R"({"id":"a","filepath":"/a.png","filename":"a.png"})", "null"},
        {"mark_upload_failed", R"({"id":"a","error":"offline"})", "null"},
        {"queue_upload", R"({"id":"a","filepath":"/a.png","filename":"b.png"})", "null"},
        {"get_pending_uploads", "{}",
         R"([{"id":"a","filepath":"/a.png","filename":"b.png","status":"pending","attempts":0,"last_error":null}])"}}},
      {"three failures count and keep the last text",
       {{"queue_upload", R"({"id":"a","filepath":"/a.png","filename":"a.png"})", "null"},
        {"mark_upload_failed", R"({"id":"a","error":"one"})", "null"},
        {"mark_upload_failed", R"({"id":"a","error":"two"})", "null"},
        {"mark_upload_failed", R"({"id":"a","error":"three"})", "null"},
        {"get_pending_uploads", "{}",
         R"([{"id":"a","filepath":"/a.png","filename":"a.png","status":"failed","attempts":3,"last_error":"three"}])"}}},
      {"unknown ids change nothing",
       {{"mark_upload_done", R"({"id":"ghost"})", "null"},
        {"mark_upload_failed", R"({"id":"ghost","error":"x"})", "null"},
        {"get_pending_uploads", "{}", "[]"}}},
      {"done removes the row",
       {{"queue_upload", R"({"id":"a","filepath":"/a.png","filename":"a.png"})", "null"},
        {"mark_upload_done", R"({"id":"a"})", "null"},
        {"get_pending_uploads", "{}", "[]"}}},
      {"only a capture's own file is queued",
       {{"queue_upload", R"({"id":"no-capture","filepath":"/missing.png","filename":"m.png"})",
         "!Failed to queue upload: /missing.png is not the file of capture no-capture"},
        {"queue_upload", R"({"id":"a","filepath":"/home/u/notes.txt","filename":"a.png"})",
         "!Failed to queue upload: /home/u/notes.txt is not the file of capture a"},
        {"queue_upload", R"({"id":"a","filepath":"/./a.png","filename":"a.png"})",
         "!Failed to queue upload: /./a.png is not the file of capture a"},
        {"get_pending_uploads", "{}", "[]"}}},
      {"missing argument refused",
       {{"queue_upload", R"({"id":"a","filepath":"/a.png"})",
         "!invalid args `filename` for command `queue_upload`: command queue_upload missing "
         "required key filename"}}},
  };
  for (const auto& [name, steps] : sequences) {
    TemporaryProfile profile;
    // Capture "a" owns "/a.png" as exact text, so "/./a.png" is refused although it names the same
    // file.
    ASSERT_TRUE(add_capture_record(
        CaptureRecord{"a", "/a.png", std::nullopt, 1, 1, "", std::nullopt, std::nullopt}));
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(name) + ": " + step.command + " " + step.arguments);
      std::string reply = answer(step.command, step.arguments);
      if (std::string_view(step.command) == "get_pending_uploads") {
        // `ordered_json` keeps the reply's key order, so the dumped text also checks the order of
        // the fields.
        auto listed = nlohmann::ordered_json::parse(reply);
        for (auto& row : listed) {
          // 19 characters is the length of a "YYYY-MM-DD HH:MM:SS" stamp, such as "2026-12-14
          // 10:00:02".
          EXPECT_EQ(std::string(row["created_at"]).size(), 19u);
          row.erase("created_at");
        }
        reply = listed.dump();
      }
      EXPECT_EQ(reply, step.reply);
    }
  }
}

// The NUL sits inside the JSON string as an escape, so it reaches the command intact rather than
// ending the argument text.
TEST(UploadQueue, AFilePathWithANulIsRefused) {
  TemporaryProfile profile;
  ASSERT_TRUE(add_capture_record(
      CaptureRecord{"a", "/a.png", std::nullopt, 1, 1, "", std::nullopt, std::nullopt}));
  // The explicit length of 10 keeps the NUL and the bytes after it, which the `const char*`
  // constructor alone would stop at.
  const std::string arguments = nlohmann::json{
      {"id", "a"},
      {"filepath", std::string("/a.png\0.txt", 10)},
      {"filename", "a"}}.dump();
  EXPECT_EQ(answer("queue_upload", arguments), "!Failed to queue upload: path contains a NUL byte");
  EXPECT_EQ(answer("get_pending_uploads", "{}"), "[]");
}

// The ids are queued in an order unlike their final stamps, and "oldest" is also failed with 7
// attempts, so only `created_at` can explain the listed order.
TEST(UploadQueue, ListsOldestFirstWhateverTheAttempts) {
  TemporaryProfile profile;
  for (const char* id : {"newest", "oldest", "middle"}) {
    ASSERT_TRUE(queue_upload(id, "/f.png", "f.png"));
  }
  ASSERT_TRUE(profile.database().execute_batch(
      "UPDATE pending_uploads SET created_at = '2026-12-14 10:00:02' WHERE id = 'newest';"
      "UPDATE pending_uploads SET created_at = '2026-12-14 10:00:00', status = 'failed', "
      "attempts = 7 WHERE id = 'oldest';"
      "UPDATE pending_uploads SET created_at = '2026-12-14 10:00:01' WHERE id = 'middle';"));
  auto listed = get_pending_uploads();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].id, "oldest");
  EXPECT_EQ((*listed)[0].attempts, 7u);
  EXPECT_EQ((*listed)[1].id, "middle");
  EXPECT_EQ((*listed)[2].id, "newest");
}

TEST(UploadQueue, RowsChangedByAnotherProgramAreRowErrors) {
  // Values `attempts` cannot hold as an unsigned 32-bit count: a negative, a text, and 4294967296,
  // which is one past the largest 32-bit value.
  for (const char* value : {"-1", "'many'", "4294967296"}) {
    SCOPED_TRACE(value);
    TemporaryProfile profile;
    ASSERT_TRUE(queue_upload("a", "/a.png", "a.png"));
    ASSERT_TRUE(profile.database().execute_batch(
        std::string("UPDATE pending_uploads SET attempts = ") + value));
    const std::string reply = answer("get_pending_uploads", "{}");
    // The listing as a whole fails with a row error instead of returning a clamped or skipped row.
    EXPECT_TRUE(reply.starts_with("!Row read failed: column 4 (attempts): ")) << reply;
  }
}

// Bytes come back as a JSON array of numbers, so "\x00\x7f\xff" answers [0,127,255].
TEST(ReadFileBytes, ReadsRegularFilesOnly) {
  TemporaryProfile profile;
  testing::write_file(profile.root / "empty", "");
  testing::write_file(profile.root / "small.png", std::string("\x00\x7f\xff", 3));
  // A named pipe that no process ever opens for writing.
  ASSERT_EQ(mkfifo((profile.root / "pipe.png").c_str(), 0600), 0);
  std::filesystem::create_directories(profile.root / "folder");
  testing::write_file(profile.root / "victim.txt", "secret");
  // One byte over the limit, and sparse: it takes no room on the disk.
  testing::write_file(profile.root / "huge.png", "");
  // `max_file_bytes` is 512 MiB, as the expected reply states, so the file is one byte too big.
  std::filesystem::resize_file(profile.root / "huge.png", max_file_bytes + 1);
  const std::string root = profile.root.string();
  // 16 bytes is "/victim.txt", the NUL and ".png", so the path ends in ".png" while its C-string
  // form names victim.txt.
  const std::string cut = root + std::string("/victim.txt\0.png", 16);

  struct FileCase {
    std::string path;
    std::string reply;
  };
  const FileCase cases[] = {
      {root + "/small.png", "[0,127,255]"},
      {root + "/empty", "[]"},
      {root + "/missing.png",
       "!Failed to read file " + root + "/missing.png: No such file or directory"},
      {root + "/folder", "!Failed to read file " + root + "/folder: Is a directory"},
      // A pipe with no writer would block a plain read for ever (the test would hang).
      {root + "/pipe.png", "!Failed to read file " + root + "/pipe.png: not a regular file"},
      {"/dev/zero", "!Failed to read file /dev/zero: not a regular file"},
      {root + "/huge.png",
       "!Failed to read file " + root + "/huge.png: file is larger than 512 MiB"},
      // Cut at the NUL, the path would name another file.
      {cut, "!Failed to read file " + cut + ": path contains a NUL byte"},
      // The path is reported exactly as it was passed.
      {root + "//./missing",
       "!Failed to read file " + root + "//./missing: No such file or directory"},
  };
  // Each a file the library holds, as only those are read.
  int n = 0;
  // Ids r0, r1, … keep each record distinct; the result is discarded.
  for (const FileCase& c : cases) {
    (void)add_capture_record(CaptureRecord{"r" + std::to_string(n++), c.path, std::nullopt, 1, 1,
                                           "", std::nullopt, std::nullopt});
  }
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.path);
    // The path goes through a JSON dump, so the NUL in `cut` is escaped rather than ending the
    // arguments.
    EXPECT_EQ(answer("read_file_bytes", nlohmann::json{{"filepath", c.path}}.dump()), c.reply);
  }
}

}  // namespace
}  // namespace vantrel
