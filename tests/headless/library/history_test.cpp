/*
 * Tests the capture library through its C++ functions and through the command dispatcher.
 * testing::answer returns a command's reply text, with a leading "!" for an error, and
 * testing::call returns the reply as an expected. Each test makes a TemporaryProfile with its own
 * data and captures folders, and the first call that opens the library creates captures.db there.
 * The tests cover the schema, its upgrade and permissions, listing order and limits, search, batch
 * import and locking. They also check that writes and deletes reach only the library's own capture
 * files, that sync states follow the upload queue, and that rows or files changed elsewhere give
 * errors.
 */
#include "library/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "library/captures_db.h"
#include "library/upload_queue.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::answer;
using testing::TemporaryProfile;

// Only id, created_at and filepath vary. Width is fixed at 10 and height at 20, and the thumbnail,
// media id and annotations are left empty.
CaptureRecord record_at(std::string id, std::string created_at, std::string filepath = "/x.png") {
  return CaptureRecord{std::move(id),         std::move(filepath), std::nullopt, 10, 20,
                       std::move(created_at), std::nullopt,        std::nullopt};
}

std::vector<std::string> column_names(Database& db, std::string_view table) {
  auto statement = db.prepare("SELECT name FROM pragma_table_info(?1)");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, table));
  std::vector<std::string> names;
  // step() yields true while a row is ready and false once the rows run out.
  while (*statement->step()) {
    names.emplace_back(statement->column_text(0));
  }
  return names;
}

std::vector<std::string> ids_of(const std::vector<CaptureRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) {
    ids.push_back(record.id);
  }
  return ids;
}

// Listed in table order, which is also the order in which record_at fills CaptureRecord.
const std::vector<std::string> eight_columns = {
    "id",     "filepath",   "thumbnail_path",    "width",
    "height", "created_at", "uploaded_media_id", "annotations_json"};

TEST(CaptureLibrary, FirstRunCreatesTheEightColumnTable) {
  TemporaryProfile profile;
  // Any command opens the library, which creates captures.db and its table on first use.
  EXPECT_EQ(answer("get_recent_captures", "{}"), "[]");
  ASSERT_TRUE(std::filesystem::exists(profile.data / "captures.db"));
  // Like every other file of the program, readable by the user alone.
  EXPECT_EQ(std::filesystem::status(profile.data / "captures.db").permissions(),
            std::filesystem::perms(0600));
  Database db = profile.database();
  EXPECT_EQ(column_names(db, "captures"), eight_columns);
  // Libraries of every earlier version hold these very texts, and so must new ones.
  EXPECT_EQ(answer("get_pending_uploads", "{}"), "[]");
  // The stored CREATE texts are compared whole, whitespace included. The annotations column
  // follows the earlier column list on its own line, as SQLite stores a column added later.
  const std::pair<const char*, const char*> schemas[] = {
      {"captures",
       "CREATE TABLE captures (\n"
       "            id TEXT PRIMARY KEY,\n"
       "            filepath TEXT NOT NULL,\n"
       "            thumbnail_path TEXT,\n"
       "            width INTEGER NOT NULL,\n"
       "            height INTEGER NOT NULL,\n"
       "            created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
       "            uploaded_media_id TEXT\n"
       "        , annotations_json TEXT)"},
      {"pending_uploads",
       "CREATE TABLE pending_uploads (\n"
       "            id TEXT PRIMARY KEY,\n"
       "            filepath TEXT NOT NULL,\n"
       "            filename TEXT NOT NULL,\n"
       "            status TEXT NOT NULL DEFAULT 'pending',\n"
       "            attempts INTEGER NOT NULL DEFAULT 0,\n"
       "            last_error TEXT,\n"
       "            created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
       "        )"},
  };
  for (const auto& [table, schema] : schemas) {
    auto stored = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
    ASSERT_TRUE(stored && stored->bind(1, std::string_view(table)) && *stored->step()) << table;
    EXPECT_EQ(stored->column_text(0), schema) << table;
  }
  // The newest-first listing is served by the time index, not by sorting every row.
  auto plan = db.prepare(
      "EXPLAIN QUERY PLAN SELECT id FROM captures ORDER BY julianday(CASE WHEN lower(created_at) = "
      "'now' THEN NULL ELSE created_at END) DESC, created_at DESC LIMIT 5");
  ASSERT_TRUE(plan);
  std::string steps;
  while (*plan->step()) {
    // Column 3 of EXPLAIN QUERY PLAN output is the description of each step.
    steps += std::string(plan->column_text(3)) + "; ";
  }
  EXPECT_NE(steps.find("USING INDEX captures_by_time_with_file"), std::string::npos) << steps;
  // A search reads every path in that order from the index alone.
  auto paths = db.prepare(
      "EXPLAIN QUERY PLAN SELECT rowid, filepath FROM captures ORDER BY julianday(CASE WHEN "
      "lower(created_at) = 'now' THEN NULL ELSE created_at END) DESC, created_at DESC");
  ASSERT_TRUE(paths);
  steps.clear();
  while (*paths->step()) {
    steps += std::string(paths->column_text(3)) + "; ";
  }
  // A covering index means filepath is held in the index too, so the ordered scan never reads the
  // table.
  EXPECT_NE(steps.find("USING COVERING INDEX captures_by_time_with_file"), std::string::npos)
      << steps;
}

TEST(CaptureLibrary, OlderSevenColumnDatabaseGainsAnnotations) {
  TemporaryProfile profile;
  {
    Database db = profile.database();
    // Builds a table without annotations_json and holding one row, before the program opens the
    // library.
    ASSERT_TRUE(db.execute_batch(
        "CREATE TABLE captures (id TEXT PRIMARY KEY, filepath TEXT NOT NULL, thumbnail_path "
        "TEXT, width INTEGER NOT NULL, height INTEGER NOT NULL, created_at TEXT NOT NULL "
        "DEFAULT (datetime('now')), uploaded_media_id TEXT);"
        "INSERT INTO captures VALUES ('old', '/o.png', NULL, 5, 6, '2025-01-01 10:00:00', 'm');"));
  }
  // On opening, the library gains annotations_json, and the old row reads it as null.
  EXPECT_EQ(
      answer("get_capture", R"({"id":"old"})"),
      R"({"id":"old","filepath":"/o.png","thumbnail_path":null,"width":5,"height":6,)"
      R"("created_at":"2025-01-01 10:00:00","uploaded_media_id":"m","annotations_json":null})");
  Database db = profile.database();
  EXPECT_EQ(column_names(db, "captures"), eight_columns);
  // The next open finds the column and goes on.
  EXPECT_EQ(answer("get_recent_captures", R"({"limit":1})").substr(0, 9), R"([{"id":"o)");
}

// An older version left the library and its journal files readable by everyone; a
// tool of the user's own may hold them open in WAL mode meanwhile.
TEST(CaptureLibrary, TheLibraryOfAnOlderVersionBecomesTheUsersAlone) {
  TemporaryProfile profile;
  // A 022 mask lets the files be made readable by group and others. The earlier mask is restored
  // right after.
  const mode_t earlier_mask = ::umask(022);
  Database holder = profile.database();
  // WAL mode creates the -wal and -shm files, and they stay while this connection is open.
  ASSERT_TRUE(holder.execute_batch(
      "PRAGMA journal_mode=WAL; CREATE TABLE kept (n INTEGER); INSERT INTO kept VALUES (1);"));
  ::umask(earlier_mask);
  const std::vector<std::string> names = {"captures.db", "captures.db-wal", "captures.db-shm"};
  for (const std::string& name : names) {
    // Forced to 0644 whatever the mask gave.
    std::filesystem::permissions(profile.data / name, std::filesystem::perms(0644));
  }
  // Opening the library while the other connection still holds it must narrow all three files to
  // 0600.
  ASSERT_EQ(answer("get_recent_captures", "{}"), "[]");
  for (const std::string& name : names) {
    EXPECT_EQ(std::filesystem::status(profile.data / name).permissions(),
              std::filesystem::perms(0600))
        << name;
  }
}

// Another process, a second launch or a tool, may read the library while the program
// first makes it; it must find the table absent or whole, never without a column.
TEST(CaptureLibrary, ANewLibraryIsNeverSeenWithoutItsLaterColumns) {
  // Counts reads that found the captures table without its annotations column; a missing table is
  // allowed.
  int half_made = 0;
  // Repeated because a single round may miss a short window.
  for (int round = 0; round < 20; ++round) {
    TemporaryProfile profile;
    const auto file = profile.data / "captures.db";
    std::atomic<bool> made = false;
    std::thread reader([&] {
      // Loops until the creating call returns. A missing file only means creation has not begun
      // yet.
      while (!made) {
        if (!std::filesystem::exists(file)) {
          continue;
        }
        auto db = Database::open(file);
        // A failed open is turned into a failed prepare, so one check covers both. Only "no such
        // column" counts.
        auto read = db ? db->prepare("SELECT annotations_json FROM captures LIMIT 0")
                       : std::expected<Statement, std::string>(std::unexpected(db.error()));
        if (!read && read.error().find("no such column") != std::string::npos) {
          ++half_made;
        }
      }
    });
    EXPECT_EQ(answer("get_recent_captures", "{}"), "[]");
    made = true;
    reader.join();
  }
  EXPECT_EQ(half_made, 0);
}

TEST(CaptureLibrary, LimitsAndTheOrderOfTime) {
  TemporaryProfile profile;
  // Dates run from 2026-01-01 to 2026-01-25, all at noon, so c24 is the newest.
  for (int i = 0; i < 25; ++i) {
    char created[32];
    std::snprintf(created, sizeof created, "2026-01-%02d 12:00:00", i + 1);
    ASSERT_TRUE(add_capture_record(record_at("c" + std::to_string(i), created)));
  }
  struct LimitCase {
    const char* arguments;
    std::size_t count;
  };
  // No limit, or a null one, gives 20. A limit above the row count gives all 25.
  for (const LimitCase& c :
       {LimitCase{"{}", 20}, LimitCase{R"({"limit":null})", 20}, LimitCase{R"({"limit":0})", 0},
        LimitCase{R"({"limit":2})", 2}, LimitCase{R"({"limit":1000})", 25}}) {
    SCOPED_TRACE(c.arguments);
    for (const char* command : {"get_recent_captures", "get_captures_with_sync"}) {
      auto reply = testing::call(command, c.arguments);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(nlohmann::json::parse(*reply).size(), c.count) << command;
    }
  }
  // One call cannot build a reply of the whole library: a limit past what any page
  // asks for is refused before the library is read.
  for (const char* limit : {"1001", "4294967295"}) {
    for (const char* command :
         {"get_recent_captures", "get_captures_with_sync", "search_captures"}) {
      SCOPED_TRACE(std::string(command) + " " + limit);
      // The empty query lets the same arguments serve search_captures as well as the listings.
      EXPECT_EQ(answer(command, std::string(R"({"query":"","limit":)") + limit + "}"),
                std::string("!invalid args `limit` for command `") + command +
                    "`: a listing holds at most 1000 captures, not " + limit);
    }
  }
  auto newest = get_recent_captures(2);
  ASSERT_TRUE(newest);
  EXPECT_EQ(ids_of(*newest), (std::vector<std::string>{"c24", "c23"}));
}

TEST(CaptureLibrary, CountsAndSearchesEveryCaptureWhateverTheListingsLimit) {
  TemporaryProfile profile;
  // 600 captures, more than any listing the pages ask for, added in one transaction;
  // the oldest is the only "Receipt" and the only one of its folder's name, the next
  // three the only names with a percent sign, an underscore, or letters beyond ASCII
  // that fold alike.
  const std::map<int, std::string> named = {{0, "/home/u/Receipts/Straße-Receipt.PNG"},
                                            {1, "/home/u/100% DONE.png"},
                                            {2, "/home/u/plan_B.png"},
                                            {3, "/home/u/ÉTÉ 200\u212A.png"}};
  std::vector<CaptureRecord> records;
  for (int i = 0; i < 600; ++i) {
    char created[32];
    // Hour i/60 and minute i%60: i=599 gives 09:59, so ids grow with time and c599 is the newest.
    std::snprintf(created, sizeof created, "2026-01-01 %02d:%02d:00", i / 60, i % 60);
    const std::string name =
        named.contains(i) ? named.at(i) : "/home/u/shot-" + std::to_string(i) + ".png";
    records.push_back(record_at("c" + std::to_string(i), created, name));
  }
  // One optional refusal comes back per record, and each must be empty.
  auto added = add_capture_records(records);
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(std::ranges::count_if(*added, [](const auto& refusal) { return refusal.has_value(); }),
            0);
  // Queued so that the search result reports c0's sync_status as pending.
  ASSERT_TRUE(queue_upload("c0", "/x.png", "x.png"));
  EXPECT_EQ(answer("count_captures", "{}"), "600");

  struct SearchCase {
    const char* arguments;
    std::vector<std::string> ids;
  };
  // Only the file name is searched: "receipts" occurs only in the folder name and finds nothing.
  // "shot-59" matches shot-59 and shot-590 to shot-599, newest first. An empty query gives the 20
  // newest. "shot_1" finds nothing because the underscore is a literal character, and the names
  // hold shot-1 instead.
  const SearchCase cases[] = {
      {R"({"query":"receipt"})", {"c0"}},
      {R"({"query":"STRASSE"})", {"c0"}},
      {R"({"query":"receipts"})", {}},
      // Matched as the letters they are, never as patterns.
      {R"({"query":"%"})", {"c1"}},
      {R"({"query":"0% d"})", {"c1"}},
      {R"({"query":"_"})", {"c2"}},
      {R"({"query":"n_b"})", {"c2"}},
      {R"({"query":"shot_1"})", {}},
      // Folded as GLib folds: both sides beyond ASCII, and the Kelvin sign as k.
      {R"({"query":"été"})", {"c3"}},
      {R"({"query":"200k"})", {"c3"}},
      {R"({"query":"shot-59"})",
       {"c599", "c598", "c597", "c596", "c595", "c594", "c593", "c592", "c591", "c590", "c59"}},
      {R"({"query":"shot-59","limit":2})", {"c599", "c598"}},
      {R"({"query":""})",
       {"c599", "c598", "c597", "c596", "c595", "c594", "c593", "c592", "c591", "c590",
        "c589", "c588", "c587", "c586", "c585", "c584", "c583", "c582", "c581", "c580"}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto reply = testing::call("search_captures", c.arguments);
    ASSERT_TRUE(reply) << reply.error();
    std::vector<std::string> ids;
    for (const auto& entry : nlohmann::json::parse(*reply)) {
      ids.push_back(entry["id"]);
      // Ten fields: the record's eight plus sync_status and sync_error.
      EXPECT_EQ(entry.size(), 10u);
    }
    EXPECT_EQ(ids, c.ids);
  }
  // Called directly with no limit, the search finds c0, which was queued above.
  auto found = search_captures("receipt", std::nullopt);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].sync_status, "pending");
}

TEST(CaptureLibrary, ImportsAndCapturesAreOrderedByTheTimeTheyDenote) {
  TemporaryProfile profile;
  // The import times carry T and Z and the capture times use a space. Ordering by julianday reads
  // both forms, so 18:00 falls between the two imports.
  ASSERT_TRUE(add_capture_record(record_at("import-morning", "2026-12-14T08:00:00.000Z")));
  ASSERT_TRUE(add_capture_record(record_at("capture-evening", "2026-12-14 18:00:00")));
  ASSERT_TRUE(add_capture_record(record_at("import-night", "2026-12-14T23:59:59.500Z")));
  ASSERT_TRUE(add_capture_record(record_at("capture-noon", "2026-12-14 12:00:00")));
  // An empty text has no julianday and lists last.
  ASSERT_TRUE(add_capture_record(record_at("no-time", "")));
  auto listed = get_recent_captures(std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(ids_of(*listed),
            (std::vector<std::string>{"import-night", "capture-evening", "capture-noon",
                                      "import-morning", "no-time"}));
  // The stored texts stay as they were given.
  EXPECT_EQ((*listed)[0].created_at, "2026-12-14T23:59:59.500Z");
}

TEST(CaptureLibrary, TheSameInstantInBothFormsListsInOneOrder) {
  // Inserted in either order, the import's text (T after the date) comes first.
  for (const bool import_first : {true, false}) {
    SCOPED_TRACE(import_first ? "import added first" : "capture added first");
    TemporaryProfile profile;
    const CaptureRecord records[] = {record_at("import", "2026-12-14T18:00:00Z"),
                                     record_at("capture", "2026-12-14 18:00:00")};
    ASSERT_TRUE(add_capture_record(records[import_first ? 0 : 1]));
    ASSERT_TRUE(add_capture_record(records[import_first ? 1 : 0]));
    auto listed = get_recent_captures(std::nullopt);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"import", "capture"}));
  }
}

TEST(CaptureLibrary, AnyTimeTextIsStoredAndTheOnesNamingNoTimeListLast) {
  TemporaryProfile profile;
  // 'now' in any case is mapped to NULL, since julianday('now') would be the current moment.
  // julianday cannot read 'yesterday' either. The four undated texts then order by text
  // descending: yesterday, now, NOW, and the empty text.
  for (const char* text : {"now", "NOW", "yesterday", "2026-12-14 18:00:00", ""}) {
    ASSERT_TRUE(add_capture_record(record_at(std::string("t-") + text, text))) << text;
  }
  auto listed = get_recent_captures(std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"t-2026-12-14 18:00:00", "t-yesterday",
                                                       "t-now", "t-NOW", "t-"}));
  // The text is stored as given, not turned into the current time.
  EXPECT_EQ((*get_capture("t-now"))->created_at, "now");
}

TEST(CaptureLibrary, AnImportAddsItsRecordsInOneStepAndSaysWhichItRefused) {
  TemporaryProfile profile;
  ASSERT_TRUE(add_capture_record(record_at("taken", "2026-01-01 00:00:00")));
  // Files of the captures folder, which a page records without a dialog's grant.
  const std::string captures = profile.captures.string();
  // A real file whose name holds U+FFFD as its own character.
  const std::filesystem::path real = profile.captures / "caf\xEF\xBF\xBD.png";
  testing::write_file(real, "x");
  nlohmann::json records = nlohmann::json::array();
  const auto add = [&](std::string id, std::string path) {
    records.push_back({{"id", id},
                       {"filepath", path},
                       {"width", 1},
                       {"height", 1},
                       {"created_at", "2026-01-02T00:00:00.000Z"}});
  };
  // The longest path the system opens, in folders of 200 bytes, and one byte more.
  std::string longest = captures;
  // Adds folders of "/" and 199 p's, 200 bytes each, while another still fits below 4095 bytes. It
  // then pads with q's to exactly 4095 bytes.
  while (longest.size() + 201 < 4095) {
    longest += "/" + std::string(199, 'p');
  }
  longest += "/" + std::string(4095 - longest.size() - 1, 'q');
  // Paths need not exist: import-0 and import-5 are accepted although nothing is at their path. A
  // path that contains U+FFFD and names no file is refused, since it may stand for bytes that were
  // not valid UTF-8. The real file of import-2 is accepted.
  add("import-0", captures + "/gone/but/fine.png");
  add("import-1", captures + "/caf\xEF\xBF\xBD-rewritten.png");
  add("import-2", real.string());
  // "taken" repeats an id already stored. The refusal leaves the stored row's path at /x.png.
  add("taken", captures + "/duplicate.png");
  // The 8-byte length keeps the embedded NUL, which a C string would cut off.
  add("import-4", captures + std::string("/a\0b.png", 8));
  add("import-5", longest);
  // One more q makes 4096 bytes, one over the limit.
  add("import-6", longest + "q");
  const std::string arguments = nlohmann::json{{"records", records}}.dump();
  auto reply = testing::call("add_capture_records", arguments);
  ASSERT_TRUE(reply) << reply.error();
  const auto outcomes = nlohmann::json::parse(*reply);
  ASSERT_EQ(outcomes.size(), 7u);
  EXPECT_TRUE(outcomes[0].is_null());
  EXPECT_EQ(outcomes[1], "Failed to insert record: " + captures +
                             "/caf\xEF\xBF\xBD-rewritten.png names no file; a "
                             "file name that is not valid UTF-8 cannot be recorded");
  EXPECT_TRUE(outcomes[2].is_null());
  EXPECT_EQ(outcomes[3], "Failed to insert record: UNIQUE constraint failed: captures.id");
  EXPECT_EQ(outcomes[4], "Failed to insert record: path contains a NUL byte");
  EXPECT_TRUE(outcomes[5].is_null());
  EXPECT_EQ(outcomes[6],
            "Failed to insert record: a file path holds at most 4095 bytes, this one 4096");
  // Four rows: taken, plus imports 0, 2 and 5.
  EXPECT_EQ(answer("count_captures", "{}"), "4");
  EXPECT_EQ((*get_capture("import-2"))->filepath, real.string());
  EXPECT_FALSE(*get_capture("import-1"));
  EXPECT_EQ((*get_capture("taken"))->filepath, "/x.png");
  EXPECT_EQ((*get_capture("import-5"))->filepath.size(), 4095u);

  // What cannot be read as records is refused before anything is added.
  for (const char* refused : {R"({"records":{"id":"x"}})", R"({"records":[{"id":"x"}]})"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(testing::call("add_capture_records", refused));
  }
  // An empty list is accepted and answered with an empty list of outcomes.
  EXPECT_EQ(answer("add_capture_records", R"({"records":[]})"), "[]");
  EXPECT_EQ(answer("count_captures", "{}"), "4");
}

// Another program holding captures.db (a backup tool, the sqlite3 shell) beyond the
// busy timeout: a command waits once and says the library is busy, whichever step met
// the lock and wherever the command runs. An import is refused whole, in one wait, and
// adds nothing: one wait and refusal per record would hold the library for minutes.
TEST(CaptureLibrary, ALibraryLockedElsewhereIsBusyForTheWholeCommand) {
  struct LockCase {
    const char* lock;
    const char* command;
    const char* arguments;
  };
  // BEGIN IMMEDIATE holds the write lock, which blocks an import. BEGIN EXCLUSIVE blocks readers
  // too, so even a listing is busy.
  const LockCase cases[] = {
      {"BEGIN IMMEDIATE", "add_capture_records",
       R"({"records":[{"id":"a","filepath":"/a.png","width":1,"height":1,"created_at":"x"},)"
       R"({"id":"b","filepath":"/b.png","width":1,"height":1,"created_at":"x"},)"
       R"({"id":"c","filepath":"/c.png","width":1,"height":1,"created_at":"x"}]})"},
      {"BEGIN EXCLUSIVE", "get_captures_with_sync", "{}"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.command);
    TemporaryProfile profile;
    // Creates the library first, so the other connection opens an existing database.
    ASSERT_TRUE(get_recent_captures(std::nullopt));
    Database other = profile.database();
    ASSERT_TRUE(other.execute_batch(c.lock));
    EXPECT_EQ(answer(c.command, c.arguments), "!" + std::string(library_busy_text));
    ASSERT_TRUE(other.execute_batch("ROLLBACK"));
    // Once the lock is released, nothing from the refused command remains.
    EXPECT_EQ(answer("count_captures", "{}"), "0");
  }
  // A thumbnail's file is checked on the picture workers, which no library job's
  // text reaches.
  TemporaryProfile profile;
  ASSERT_TRUE(get_recent_captures(std::nullopt));
  Database other = profile.database();
  ASSERT_TRUE(other.execute_batch("BEGIN EXCLUSIVE"));
  // check_library_file returns the bare busy text, without the "!" that a command reply adds.
  auto checked = check_library_file("/a.png");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), library_busy_text);
}

TEST(CaptureLibrary, ALibraryWithTheEarlierTimeIndexTakesEveryTimeText) {
  TemporaryProfile profile;
  ASSERT_TRUE(get_recent_captures(std::nullopt));
  // Replaces the current index with the two earlier time indexes.
  ASSERT_TRUE(profile.database().execute_batch(
      "DROP INDEX captures_by_time_with_file;"
      "CREATE INDEX captures_by_time ON captures (julianday(created_at) DESC, created_at DESC);"
      "CREATE INDEX captures_by_denoted_time ON captures (julianday(CASE WHEN lower(created_at) "
      "= 'now' THEN NULL ELSE created_at END) DESC, created_at DESC);"));
  // SQLite refuses a row for which an index expression calls julianday('now'), because that value
  // is not deterministic. This insert succeeding shows that the old index was gone before the row
  // went in.
  EXPECT_TRUE(add_capture_record(record_at("later", "now")));
  // The earlier indexes are gone: the one left holds the paths too.
  auto indexes = profile.database().prepare(
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND name LIKE 'captures_by_%' ORDER BY name)");
  ASSERT_TRUE(indexes && *indexes->step());
  // captures_by_filepath also matches the pattern, so the check lists every captures_by_ index by
  // name.
  EXPECT_EQ(indexes->column_text(0), "captures_by_filepath captures_by_time_with_file");
}

TEST(CaptureLibrary, CreateLeavesNoFileWhenItsRowCannotBeWritten) {
  struct FailureCase {
    const char* name;
    std::function<void(const TemporaryProfile&)> arrange;
    const char* error;
  };
  const FailureCase cases[] = {
      {"captures.db is no database",
       [](auto& p) { testing::write_file(p.data / "captures.db", std::string(4096, 'x')); },
       "Failed to create table: file is not a database"},
      {"the row is refused",
       [](auto& p) {
         // Opens the library first, so the trigger's table exists.
         ASSERT_TRUE(get_recent_captures(std::nullopt));
         ASSERT_TRUE(
             p.database().execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON captures "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
       },
       "Failed to insert capture: refused"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    c.arrange(profile);
    auto created = create_capture_from_bytes(Bytes{1, 2, 3}, 1, 1, std::nullopt);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.error);
    // The folder must stay empty whether the failure comes when the table is made or when the row
    // is inserted.
    EXPECT_TRUE(std::filesystem::is_empty(profile.captures)) << "an orphan capture file";
  }
}

TEST(CaptureLibrary, PathsWithANulAreRefused) {
  TemporaryProfile profile;
  // The 26-byte length keeps the NUL. A system call given this path would stop at the NUL and open
  // the .txt file.
  const std::string cut = std::string("/home/user/victim.txt\0.png", 26);
  CaptureRecord in_file = record_at("a", "2026-12-14 18:00:00", cut);
  CaptureRecord in_thumbnail = record_at("b", "2026-12-14 18:00:00");
  in_thumbnail.thumbnail_path = cut;
  for (const CaptureRecord& record : {in_file, in_thumbnail}) {
    SCOPED_TRACE(record.id);
    EXPECT_EQ(add_capture_record(record).error(),
              "Failed to insert record: path contains a NUL byte");
    // Neither row is written.
    EXPECT_EQ(*get_capture(record.id), std::nullopt);
  }
}

TEST(CaptureLibrary, CreateWritesTheFileAndTheRow) {
  TemporaryProfile profile;
  // The bytes are written exactly as given; they need not form a whole PNG.
  auto reply = testing::call("create_capture_from_bytes",
                             R"({"pngBytes":[137,80,78,71,0,255],"width":3,"height":4,)"
                             R"("annotationsJson":"[{\"id\":\"a1\"}]"})");
  ASSERT_TRUE(reply) << reply.error();
  const auto json = nlohmann::json::parse(*reply);
  const std::string id = json["id"];
  // A lowercase version-4 UUID: the 4 fixes the version, and 8, 9, a or b fixes the variant.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(json["filepath"], (profile.captures / ("vantrel-" + id + ".png")).string());
  EXPECT_EQ(testing::read_file(profile.captures / ("vantrel-" + id + ".png")),
            std::string("\x89PNG\0\xff", 6));
  // created_at is filled in with the current time in the form YYYY-MM-DD HH:MM:SS.
  EXPECT_TRUE(std::regex_match(std::string(json["created_at"]),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(json["thumbnail_path"].is_null());
  EXPECT_TRUE(json["uploaded_media_id"].is_null());
  EXPECT_EQ(json["annotations_json"], R"([{"id":"a1"}])");
  // get_capture's reply must be the same text, byte for byte.
  EXPECT_EQ(answer("get_capture", R"({"id":")" + id + "\"}"), *reply);
  // Nothing but the capture itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.captures), {}), 1);
}

TEST(CaptureLibrary, UpdateChangesOnlyWhatIsGiven) {
  struct UpdateCase {
    const char* name;
    const char* arguments;  // the id is "u"
    const char* annotations;
    const char* media_id;
    const char* file;
  };
  // Each case starts with annotations [1], media id m1 and file contents "old". The last three
  // fields give what the record and file must hold afterwards. A null counts as not given, while
  // an empty media id is stored as an empty text.
  const UpdateCase cases[] = {
      {"neither", R"({"id":"u"})", "[1]", "m1", "old"},
      {"nulls read as none",
       R"({"id":"u","pngBytes":null,"annotationsJson":null,"uploadedMediaId":null})", "[1]", "m1",
       "old"},
      {"media id alone", R"({"id":"u","uploadedMediaId":"m2"})", "[1]", "m2", "old"},
      {"annotations alone", R"({"id":"u","annotationsJson":"[2]"})", "[2]", "m1", "old"},
      {"empty list stored as text", R"({"id":"u","annotationsJson":"[]"})", "[]", "m1", "old"},
      {"both", R"({"id":"u","annotationsJson":"[3]","uploadedMediaId":""})", "[3]", "", "old"},
      {"new image", R"({"id":"u","pngBytes":[110,101,119]})", "[1]", "m1", "new"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    const auto file = profile.captures / "vantrel-u.png";
    testing::write_file(file, "old");
    CaptureRecord record = record_at("u", "2026-12-14 18:00:00", file.string());
    record.annotations_json = "[1]";
    record.uploaded_media_id = "m1";
    ASSERT_TRUE(add_capture_record(record));

    auto reply = testing::call("update_capture", c.arguments);
    ASSERT_TRUE(reply) << reply.error();
    record.annotations_json = c.annotations;
    record.uploaded_media_id = c.media_id;
    // The reply is the whole updated record and is compared with the expected record's JSON text.
    EXPECT_EQ(*reply, to_json_text(record));
    EXPECT_EQ(answer("get_capture", R"({"id":"u"})"), *reply);
    EXPECT_EQ(testing::read_file(file), c.file);
  }
}

TEST(CaptureLibrary, UpdateWritesBytesOnlyIntoTheRecordsOwnCaptureFile) {
  struct UpdateCase {
    const char* name;
    // How the record points at its file, given the profile and its own file's name.
    std::function<std::string(const TemporaryProfile&, const std::string& own)> filepath;
    bool written;
  };
  const std::string id = "0b0f6a52-4f47-4a0e-9c43-5b8d2b6f1a10";
  // Only the record's own file in the captures folder may be written. A path through .. resolves
  // to that same file and is still refused.
  const UpdateCase cases[] = {
      {"own capture", [](auto& p, auto& own) { return (p.captures / own).string(); }, true},
      {"import outside the library",
       [](auto& p, auto&) { return (p.root / "photos" / "cat.png").string(); }, false},
      {"another capture's file",
       [](auto& p, auto&) { return (p.captures / "vantrel-other.png").string(); }, false},
      {"path through ..",
       [](auto& p, auto& own) { return (p.captures / ".." / "captures" / own).string(); }, false},
      {"the database", [](auto& p, auto&) { return (p.data / "captures.db").string(); }, false},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    const std::string own = "vantrel-" + id + ".png";
    for (const auto& path : {profile.captures / own, profile.captures / "vantrel-other.png",
                             profile.root / "photos" / "cat.png"}) {
      testing::write_file(path, "png");
    }
    const std::string filepath = c.filepath(profile, own);
    ASSERT_TRUE(add_capture_record(record_at(id, "2026-12-14 18:00:00", filepath)));

    auto updated = update_capture(id, Bytes{'n', 'e', 'w'}, "[1]", std::nullopt);
    if (c.written) {
      ASSERT_TRUE(updated) << updated.error();
      EXPECT_EQ(testing::read_file(filepath), "new");
      continue;
    }
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(),
              "Failed to write capture: " + filepath + " is not a capture file of the library");
    // The annotations stay null, so the whole update was refused and not only its file write.
    EXPECT_EQ((*get_capture(id))->annotations_json, std::nullopt) << "the row is untouched";
    for (const auto& path : {profile.captures / own, profile.captures / "vantrel-other.png",
                             profile.root / "photos" / "cat.png"}) {
      EXPECT_EQ(testing::read_file(path), "png") << path;
    }
  }
}

TEST(CaptureLibrary, ALinkUnderACapturesNameIsReplacedNotWrittenThrough) {
  TemporaryProfile profile;
  auto created = create_capture_from_bytes(Bytes{'o', 'l', 'd'}, 1, 1, std::nullopt);
  ASSERT_TRUE(created) << created.error();
  const std::filesystem::path victim = profile.root / "victim.txt";
  testing::write_file(victim, "keep me");
  std::filesystem::remove(created->filepath);
  // Replaces the capture file with a symbolic link to a file outside the captures folder.
  std::filesystem::create_symlink(victim, created->filepath);

  // The write replaces the link itself with a regular file instead of writing through it.
  ASSERT_TRUE(update_capture(created->id, Bytes{'n', 'e', 'w'}, std::nullopt, std::nullopt));
  EXPECT_EQ(testing::read_file(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(created->filepath));
  EXPECT_EQ(testing::read_file(created->filepath), "new");
}

TEST(CaptureLibrary, UpdateOfAnUnknownIdWritesNothing) {
  TemporaryProfile profile;
  // An unknown id is refused before any file is made, so captures.db stays alone in the data
  // folder.
  EXPECT_EQ(answer("update_capture", R"({"id":"nope","pngBytes":[1]})"), "!Capture nope not found");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.data), {}), 1)
      << "only captures.db";
}

TEST(CaptureLibrary, DeleteRemovesOnlyTheRecordsOwnCaptureFile) {
  struct DeleteCase {
    const char* name;
    // How the record to delete points at its file, given its id and the folders.
    std::function<std::string(const TemporaryProfile&, const std::string& own)> filepath;
    bool file_removed;
  };
  const std::string id = "0b0f6a52-4f47-4a0e-9c43-5b8d2b6f1a10";
  // A doubled separator names the record's own file and is accepted. A path through .., the folder
  // itself, and the name in upper case are not.
  const DeleteCase cases[] = {
      {"own capture", [](auto& p, auto& own) { return (p.captures / own).string(); }, true},
      {"own capture through a doubled separator",
       [](auto& p, auto& own) { return p.captures.string() + "//" + own; }, true},
      {"import outside the library",
       [](auto& p, auto&) { return (p.root / "photos" / "cat.png").string(); }, false},
      {"import pointing at another capture's file",
       [](auto& p, auto&) { return (p.captures / "vantrel-other.png").string(); }, false},
      {"path through ..",
       [](auto& p, auto& own) { return (p.captures / ".." / "captures" / own).string(); }, false},
      {"the captures folder itself", [](auto& p, auto&) { return p.captures.string(); }, false},
      {"the database", [](auto& p, auto&) { return (p.data / "captures.db").string(); }, false},
      {"same name in upper case",
       [](auto& p, auto&) {
         return (p.captures / "VANTREL-0B0F6A52-4F47-4A0E-9C43-5B8D2B6F1A10.PNG").string();
       },
       false},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    const std::string own = "vantrel-" + id + ".png";
    // Every file a case might point at exists, so a wrong delete shows.
    for (const auto& path :
         {profile.captures / own, profile.captures / "vantrel-other.png",
          profile.root / "photos" / "cat.png",
          profile.captures / "VANTREL-0B0F6A52-4F47-4A0E-9C43-5B8D2B6F1A10.PNG"}) {
      testing::write_file(path, "png");
    }
    const std::string filepath = c.filepath(profile, own);
    ASSERT_TRUE(add_capture_record(record_at(id, "2026-12-14 18:00:00", filepath)));
    ASSERT_TRUE(queue_upload(id, filepath, own));

    // The row and its queued upload always go; only whether the file is removed depends on the
    // case.
    EXPECT_EQ(answer("delete_capture_record", "{\"id\":\"" + id + "\"}"), "null");
    EXPECT_EQ(answer("get_capture", "{\"id\":\"" + id + "\"}"), "null");
    EXPECT_EQ(answer("get_pending_uploads", "{}"), "[]");
    EXPECT_EQ(std::filesystem::exists(filepath), !c.file_removed);
    EXPECT_TRUE(std::filesystem::exists(profile.captures / "vantrel-other.png"));
    EXPECT_TRUE(std::filesystem::exists(profile.root / "photos" / "cat.png"));
    EXPECT_TRUE(std::filesystem::exists(profile.data / "captures.db"));
  }
}

TEST(CaptureLibrary, DeleteOfAnUnknownIdSucceedsWithoutAQueueTable) {
  TemporaryProfile profile;
  // The queue table does not exist yet, and the delete must not fail because of that.
  EXPECT_EQ(answer("delete_capture_record", R"({"id":"nothing"})"), "null");
}

TEST(CaptureLibrary, AFailedDeleteKeepsRowAndFile) {
  TemporaryProfile profile;
  auto created = create_capture_from_bytes(Bytes{1, 2}, 1, 1, std::nullopt);
  ASSERT_TRUE(created) << created.error();
  {
    Database db = profile.database();
    // A trigger that aborts every delete makes the row's removal fail.
    ASSERT_TRUE(db.execute_batch(
        "CREATE TRIGGER keep BEFORE DELETE ON captures BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
  }
  EXPECT_EQ(delete_capture_record(created->id).error(), "Delete failed: kept");
  // When the row delete fails, the file stays as well.
  EXPECT_TRUE(std::filesystem::exists(created->filepath));
  EXPECT_TRUE(*get_capture(created->id));
}

TEST(CaptureLibrary, SyncStateFollowsTheQueue) {
  TemporaryProfile profile;
  auto with_media = [](std::string id, std::optional<std::string> media) {
    CaptureRecord record = record_at(std::move(id), "2026-12-14 18:00:00");
    record.uploaded_media_id = std::move(media);
    return record;
  };
  ASSERT_TRUE(add_capture_record(with_media("local", std::nullopt)));
  ASSERT_TRUE(add_capture_record(with_media("synced", "m")));
  // An empty media id still counts as synced.
  ASSERT_TRUE(add_capture_record(with_media("empty-media", "")));
  ASSERT_TRUE(add_capture_record(with_media("failed-with-media", "m")));
  ASSERT_TRUE(add_capture_record(with_media("pending", std::nullopt)));

  auto states = [] {
    std::map<std::string, std::pair<std::string, nlohmann::json>> by_id;
    auto reply = testing::call("get_captures_with_sync", R"({"limit":50})");
    EXPECT_TRUE(reply) << reply.error();
    for (const auto& entry : nlohmann::ordered_json::parse(*reply)) {
      EXPECT_EQ(entry.size(), 10u);
      // ordered_json keeps the reply's key order, so sync_error can be checked as the last key.
      EXPECT_EQ(std::prev(entry.end()).key(), "sync_error");
      by_id[entry["id"]] = {entry["sync_status"], entry["sync_error"]};
    }
    return by_id;
  };
  // No queue table yet: the state comes from the media id alone.
  auto before = states();
  EXPECT_EQ(before["local"].first, "local");
  EXPECT_EQ(before["synced"].first, "synced");
  EXPECT_EQ(before["empty-media"].first, "synced");
  EXPECT_EQ(before["failed-with-media"].first, "synced");
  EXPECT_TRUE(before["synced"].second.is_null());

  // A queue entry decides the state over a media id: failed-with-media then reads failed, with its
  // error text.
  ASSERT_TRUE(queue_upload("failed-with-media", "/x.png", "x.png"));
  ASSERT_TRUE(mark_upload_failed("failed-with-media", "HTTP 502"));
  ASSERT_TRUE(queue_upload("pending", "/x.png", "x.png"));
  auto after = states();
  EXPECT_EQ(after["failed-with-media"],
            (std::pair<std::string, nlohmann::json>{"failed", "HTTP 502"}));
  // A pending upload has a null error.
  EXPECT_EQ(after["pending"], (std::pair<std::string, nlohmann::json>{"pending", nullptr}));
  EXPECT_EQ(after["local"].first, "local");
}

TEST(CaptureLibrary, DuplicateIdIsRefusedAndTheStoredRowKept) {
  TemporaryProfile profile;
  // "first" is no date, and any text is accepted as created_at.
  ASSERT_TRUE(add_capture_record(record_at("same", "first")));
  EXPECT_EQ(add_capture_record(record_at("same", "second")).error(),
            "Failed to insert record: UNIQUE constraint failed: captures.id");
  EXPECT_EQ((*get_capture("same"))->created_at, "first");
}

TEST(CaptureLibrary, RowsChangedByAnotherProgramAreRowErrors) {
  struct RowCase {
    const char* update;
    const char* error;
  };
  // Another connection stores values that the row reader refuses. Each error names the column by
  // index and name, and 4294967296 is one past the 32-bit unsigned range.
  const RowCase cases[] = {
      {"UPDATE captures SET width = -1", "column 3 (width): integer -1 is outside 0 to 4294967295"},
      {"UPDATE captures SET height = 4294967296",
       "column 4 (height): integer 4294967296 is outside 0 to 4294967295"},
      {"UPDATE captures SET width = 'wide'", "column 3 (width): expected an integer, found text"},
      {"UPDATE captures SET width = 1.5", "column 3 (width): expected an integer, found real"},
      {"UPDATE captures SET annotations_json = x'00'",
       "column 7 (annotations_json): expected text, found blob"},
      {"UPDATE captures SET filepath = CAST(x'ff' AS TEXT)",
       "column 1 (filepath): text is not valid UTF-8"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.update);
    TemporaryProfile profile;
    ASSERT_TRUE(add_capture_record(record_at("r", "2026-12-14 18:00:00")));
    ASSERT_TRUE(profile.database().execute_batch(c.update));
    // All three reads must give the same row error.
    const std::string expected = std::string("!Row read failed: ") + c.error;
    EXPECT_EQ(answer("get_capture", R"({"id":"r"})"), expected);
    EXPECT_EQ(answer("get_recent_captures", "{}"), expected);
    EXPECT_EQ(answer("get_captures_with_sync", "{}"), expected);
  }
}

TEST(CaptureLibrary, OpeningFailuresNameTheirStep) {
  struct OpenCase {
    const char* name;
    std::function<void(const TemporaryProfile&)> arrange;
    const char* error;
  };
  const OpenCase cases[] = {
      {"database path is a folder",
       [](auto& p) { std::filesystem::create_directories(p.data / "captures.db"); },
       "Failed to open database: unable to open database file"},
      {"file is not a database",
       [](auto& p) { testing::write_file(p.data / "captures.db", std::string(4096, 'x')); },
       "Failed to create table: file is not a database"},
      {"data folder is a file", [](auto& p) { testing::write_file(p.data, "x"); },
       "Failed to create data dir: Not a directory"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    c.arrange(profile);
    EXPECT_EQ(answer("get_recent_captures", "{}"), std::string("!") + c.error);
    // The pending-uploads table is opened in its own step, whose message differs only in naming
    // that table.
    EXPECT_EQ(answer("get_pending_uploads", "{}"),
              std::string("!") + std::regex_replace(c.error, std::regex("create table"),
                                                    "create pending_uploads table"));
  }
}

}  // namespace
}  // namespace vantrel
