#include "library/captures_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "settings/folders.h"

namespace vantrel {
namespace {

constexpr std::string_view create_captures_table =
    "CREATE TABLE IF NOT EXISTS captures (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            filepath TEXT NOT NULL,\n"
    "            thumbnail_path TEXT,\n"
    "            width INTEGER NOT NULL,\n"
    "            height INTEGER NOT NULL,\n"
    "            created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            uploaded_media_id TEXT\n"
    "        );";

constexpr std::string_view add_annotations_column =
    "ALTER TABLE captures ADD COLUMN annotations_json TEXT";

// Lets the newest-first listing read only the rows it returns instead of sorting the
// whole library on every call. It matches the listing's ORDER BY exactly. SQLite
// refuses to index julianday('now'), the one text whose time changes (matched without
// regard to case), so an index on julianday(created_at) would refuse a record with
// that text; it counts here as a text that names no time.
constexpr std::string_view create_time_index =
    "CREATE INDEX IF NOT EXISTS captures_by_denoted_time ON captures (julianday(CASE WHEN "
    "lower(created_at) = 'now' THEN NULL ELSE created_at END) DESC, created_at DESC)";

// The earlier index on julianday(created_at) itself.
constexpr std::string_view drop_old_time_index = "DROP INDEX IF EXISTS captures_by_time";

constexpr std::string_view create_pending_uploads_table =
    "CREATE TABLE IF NOT EXISTS pending_uploads (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            filepath TEXT NOT NULL,\n"
    "            filename TEXT NOT NULL,\n"
    "            status TEXT NOT NULL DEFAULT 'pending',\n"
    "            attempts INTEGER NOT NULL DEFAULT 0,\n"
    "            last_error TEXT,\n"
    "            created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    "        );";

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

std::expected<Database, std::string> open_captures_db() {
  auto folder = data_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  create_private_database_file(*folder / "captures.db");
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
  if (auto created = db->execute_batch(create_captures_table); !created) {
    return std::unexpected("Failed to create table: " + created.error());
  }
  // Adds the column to a table of an older version; refused once it exists, which is
  // the usual outcome.
  (void)db->run(add_annotations_column, {});
  // Only speed depends on the index, so a database that cannot take it (opened
  // read-only, say) is used without it.
  (void)db->run(drop_old_time_index, {});
  (void)db->run(create_time_index, {});
  return db;
}

std::expected<Database, std::string> open_upload_db() {
  auto db = open_captures_db();
  if (!db) {
    return db;
  }
  if (auto created = db->execute_batch(create_pending_uploads_table); !created) {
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
