#include "library/captures_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "library/record_rows.h"
#include "library/records.h"
#include "settings/folders.h"

namespace vantrel {
namespace {

// Lets the newest-first listing read only the rows it returns instead of sorting the
// whole library on every call. It matches the listing's ORDER BY exactly. SQLite
// refuses to index julianday('now'), the one text whose time changes (matched without
// regard to case), so an index on julianday(created_at) would refuse a record with
// that text; it counts here as a text that names no time. It holds the file path too,
// so a search by file name reads the paths in that order from the index alone, without
// looking up each row: every path of 50,000 captures in order took sqlite3 11-14 ms so,
// 20-23 ms through the row lookups.
constexpr std::string_view create_time_index =
    "CREATE INDEX IF NOT EXISTS captures_by_time_with_file ON captures (julianday(CASE WHEN "
    "lower(created_at) = 'now' THEN NULL ELSE created_at END) DESC, created_at DESC, filepath)";

// Finds the record of a file at once: a page may read a file only when one names it.
constexpr std::string_view create_file_index =
    "CREATE INDEX IF NOT EXISTS captures_by_filepath ON captures (filepath)";

// The earlier indexes: on julianday(created_at) itself, and on the time without the path.
constexpr std::string_view drop_old_time_index = "DROP INDEX IF EXISTS captures_by_time";
constexpr std::string_view drop_time_index_without_file =
    "DROP INDEX IF EXISTS captures_by_denoted_time";

// Table names are matched without regard to case, as SQLite matches them.
constexpr std::string_view find_upload_queue_table =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pending_uploads' COLLATE "
    "NOCASE";

// SQLite would make a new database file readable by everyone (0644); an empty file
// made here first is a new database to it, and keeps the library to the user alone
// like every other file of the program. Any failure is SQLite's to report.
void create_private_database_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  }
}

// A library made by an older version, or its journal files left by one, may be
// readable by everyone; SQLite gives new journal files the database's own bits.
void keep_database_files_private(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string name = path.string() + suffix;
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 077) != 0) {
      (void)::chmod(name.c_str(), status.st_mode & 0700);
    }
  }
}

// Whether the table is there with every column of its record; a read, so the usual
// open takes no write lock. A lock held elsewhere is no answer: it ends the open, after
// the one wait.
template <DeclaredRecord Record>
std::expected<bool, std::string> has_every_column(Database& db) {
  auto statement = db.prepare("SELECT " + column_list<Record>() + " FROM " +
                              std::string(RecordFields<Record>::table) + " LIMIT 0");
  if (!statement && is_locked_elsewhere(statement.error())) {
    return std::unexpected(std::move(statement.error()));
  }
  return statement.has_value();
}

// Makes the table, or adds the columns an older one lacks, in one transaction: another
// connection, the program's own or another process's, then finds the table absent or
// whole, never made without its later columns.
template <DeclaredRecord Record>
std::expected<void, std::string> bring_table_up_to_date(Database& db) {
  auto whole = has_every_column<Record>(db);
  if (!whole) {
    return std::unexpected(std::move(whole.error()));
  }
  if (*whole) {
    return {};
  }
  if (auto begun = db.execute_batch("BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  auto created = db.execute_batch(create_table_statement<Record>());
  if (created) {
    // Refused for a column another connection added first, which leaves it in place.
    for (const std::string& addition : column_additions<Record>()) {
      (void)db.run(addition, {});
    }
    created = db.execute_batch("COMMIT");
  }
  if (!created) {
    (void)db.execute_batch("ROLLBACK");
  }
  return created;
}

std::expected<Database, std::string> open_captures_db() {
  auto folder = data_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  create_private_database_file(*folder / "captures.db");
  keep_database_files_private(*folder / "captures.db");
  auto db = Database::open(*folder / "captures.db");
  if (!db) {
    return std::unexpected("Failed to open database: " + db.error());
  }
  return db;
}

}  // namespace

std::expected<Database, std::string> open_history_db() {
  auto db = open_captures_db();
  if (!db) {
    return db;
  }
  if (auto created = bring_table_up_to_date<CaptureRecord>(*db); !created) {
    return std::unexpected("Failed to create table: " + created.error());
  }
  // Only speed depends on the index, so a database that cannot take it (opened
  // read-only, say) is used without it; one locked elsewhere would only be waited for
  // again by the operation.
  for (const std::string_view change :
       {drop_old_time_index, drop_time_index_without_file, create_time_index, create_file_index}) {
    if (auto changed = db->run(change, {}); !changed && is_locked_elsewhere(changed.error())) {
      return std::unexpected("Failed to create table: " + changed.error());
    }
  }
  return db;
}

std::expected<Database, std::string> open_upload_db() {
  auto db = open_captures_db();
  if (!db) {
    return db;
  }
  if (auto created = bring_table_up_to_date<PendingUpload>(*db); !created) {
    return std::unexpected("Failed to create pending_uploads table: " + created.error());
  }
  return db;
}

std::expected<bool, std::string> has_upload_queue_table(Database& db) {
  auto statement = db.prepare(find_upload_queue_table);
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  return statement->step();
}

std::expected<Statement, std::string> prepare_query(Database& db, std::string_view sql,
                                                    std::initializer_list<Parameter> parameters) {
  auto statement = db.prepare(sql);
  if (!statement) {
    return std::unexpected("Query prepare failed: " + statement.error());
  }
  if (auto bound = statement->bind_all(parameters); !bound) {
    return std::unexpected("Query failed: " + bound.error());
  }
  return statement;
}

std::string row_read_failure(std::string_view cause) {
  return "Row read failed: " + std::string(cause);
}

}  // namespace vantrel
