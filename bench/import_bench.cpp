// The library's import and search at 500, 5,000 and 50,000 records, each against its
// SQLite floor, taking turns (bench/turns.h):
//  (a) add_capture_records of a folder import into an empty library, against raw
//      inserts of the same rows into an empty library of the same schema: one
//      connection, one transaction, one prepared statement;
//  (b) search_captures by file name, a name that only a few match so every row is
//      looked at, against a raw LIKE over the same rows in the same order on a
//      connection of its own, reading every column of the rows found.
// Prints the medians, the median of the rounds' ratios and the load.
//   build/bench/import_bench [--short]   --short: 500 and 5,000 records, 3 rounds
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/captures_db.h"
#include "library/history.h"
#include "turns.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr double target_ratio = 1.5;
constexpr const char* search_text = "IMG_4999";
constexpr const char* search_pattern = "%IMG\\_4999%";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<CaptureRecord> import_records(int count) {
  std::vector<CaptureRecord> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    records.push_back(CaptureRecord{"import-device-1765735889123-" + std::to_string(i),
                                    "/home/user/Pictures/trip/IMG_" + std::to_string(i) + ".jpg",
                                    std::nullopt, 4032, 3024, "2026-12-14T18:11:29.123Z",
                                    std::nullopt, std::nullopt});
  }
  return records;
}

// A new data folder under `root`, made the library's.
std::filesystem::path use_new_library(const std::filesystem::path& root, int& counter) {
  const std::filesystem::path data = root / ("data-" + std::to_string(counter++));
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  return data / "vantreldesktop" / "captures.db";
}

bool fail(const char* what, const char* message) {
  std::fprintf(stderr, "import_bench: %s: %s\n", what, message);
  std::exit(1);
}

void check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    fail(what, sqlite3_errmsg(db));
  }
}

double raw_insert(const std::filesystem::path& file, const std::vector<CaptureRecord>& records) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  check(db, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
  check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
  sqlite3_stmt* insert = nullptr;
  check(db,
        sqlite3_prepare_v2(db,
                           "INSERT INTO captures (id, filepath, thumbnail_path, width, height, "
                           "created_at, uploaded_media_id, annotations_json) VALUES (?1, ?2, ?3, "
                           "?4, ?5, ?6, ?7, ?8)",
                           -1, &insert, nullptr),
        "prepare");
  for (const CaptureRecord& record : records) {
    sqlite3_bind_text(insert, 1, record.id.data(), static_cast<int>(record.id.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, record.filepath.data(), static_cast<int>(record.filepath.size()),
                      SQLITE_STATIC);
    sqlite3_bind_null(insert, 3);
    sqlite3_bind_int64(insert, 4, record.width);
    sqlite3_bind_int64(insert, 5, record.height);
    sqlite3_bind_text(insert, 6, record.created_at.data(),
                      static_cast<int>(record.created_at.size()), SQLITE_STATIC);
    sqlite3_bind_null(insert, 7);
    sqlite3_bind_null(insert, 8);
    check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  sqlite3_close(db);
  return ms_since(start);
}

std::string column_text(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text ? std::string(text, sqlite3_column_bytes(row, column)) : std::string();
}

double raw_search(const std::filesystem::path& file, std::size_t& found) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  check(db, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
  sqlite3_stmt* query = nullptr;
  check(db,
        sqlite3_prepare_v2(
            db,
            "SELECT id, filepath, thumbnail_path, width, height, created_at, uploaded_media_id, "
            "annotations_json FROM captures WHERE filepath LIKE ?1 ESCAPE '\\' ORDER BY "
            "julianday(CASE WHEN lower(created_at) = 'now' THEN NULL ELSE created_at END) DESC, "
            "created_at DESC LIMIT 500",
            -1, &query, nullptr),
        "prepare");
  sqlite3_bind_text(query, 1, search_pattern, -1, SQLITE_STATIC);
  std::vector<CaptureRecord> records;
  while (sqlite3_step(query) == SQLITE_ROW) {
    records.push_back(
        CaptureRecord{column_text(query, 0), column_text(query, 1), column_text(query, 2),
                      static_cast<std::uint32_t>(sqlite3_column_int64(query, 3)),
                      static_cast<std::uint32_t>(sqlite3_column_int64(query, 4)),
                      column_text(query, 5), column_text(query, 6), column_text(query, 7)});
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  found = records.size();
  return ms_since(start);
}

void report(const char* name, const Turns& turns, const char* floor_name) {
  std::printf("  %-44s %9.2f ms   %-34s %9.2f ms   median ratio %.2f (target <= %.1f)\n", name,
              turns.program_median(), floor_name, turns.floor_median(), turns.ratio(),
              target_ratio);
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const std::vector<int> sizes = short_run ? std::vector{500, 5000} : std::vector{500, 5000, 50000};
  const int rounds = short_run ? 3 : 7;
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-import.XXXXXX");
  const std::filesystem::path root = mkdtemp(pattern.data());
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  int libraries = 0;

  for (const int size : sizes) {
    const auto records = import_records(size);
    std::filesystem::path ours;
    const Turns imports = take_turns(
        rounds,
        [&](int) {
          ours = use_new_library(root, libraries);
          // An empty library, as the floor's: the import is timed, not its making.
          if (auto made = open_history_db(); !made) {
            fail("open_history_db", made.error().c_str());
          }
          const auto start = Clock::now();
          auto added = add_capture_records(records);
          const double ms = ms_since(start);
          if (!added) {
            fail("add_capture_records", added.error().c_str());
          }
          return ms;
        },
        [&](int) {
          const auto file = use_new_library(root, libraries);
          // The same schema, made by the library's own opener beforehand.
          if (auto made = open_history_db(); !made) {
            fail("open_history_db", made.error().c_str());
          }
          return raw_insert(file, records);
        });
    setenv("XDG_DATA_HOME", ours.parent_path().parent_path().c_str(), 1);
    std::size_t found = 0;
    std::size_t raw_found = 0;
    const Turns searches = take_turns(
        rounds,
        [&](int) {
          const auto start = Clock::now();
          auto matches = search_captures(search_text, 500);
          const double ms = ms_since(start);
          if (!matches) {
            fail("search_captures", matches.error().c_str());
          }
          found = matches->size();
          return ms;
        },
        [&](int) { return raw_search(ours, raw_found); });
    std::printf("%d records, medians of %s:\n", size, imports.describe().c_str());
    report("(a) add_capture_records, a folder import", imports, "raw inserts, one transaction");
    std::printf("    searching \"%s\": %zu found (the raw LIKE %zu), %s\n", search_text, found,
                raw_found, searches.describe().c_str());
    report("(b) search_captures", searches, "raw LIKE, every column");
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
