#include "library/history.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "base/files.h"
#include "base/random_id.h"
#include "base/utf8.h"
#include "commands/context.h"
#include "commands/file_grants.h"
#include "library/captures_db.h"
#include "library/compaction.h"
#include "library/record_rows.h"
#include "settings/folders.h"

namespace vantrel {
namespace {

std::string select_capture() {
  return "SELECT " + column_list<CaptureRecord>() + " FROM captures WHERE id = ?1";
}

// Captures carry SQLite's "YYYY-MM-DD HH:MM:SS" and imports an ISO 8601 time with a
// final Z; comparing the texts would put a morning's import above the evening's
// capture, so rows are ordered by the time each text denotes, the same instant by the
// text. "now" denotes no fixed time and goes with the texts that denote none. The
// order is the time index's (captures_db.cpp).
constexpr std::string_view listing_order =
    " ORDER BY julianday(CASE WHEN lower(created_at) = 'now' THEN NULL ELSE created_at END) DESC, "
    "created_at DESC LIMIT ?1";

std::string select_recent_captures() {
  return "SELECT " + column_list<CaptureRecord>() + " FROM captures" + std::string(listing_order);
}

// The search's first look, at every row in the listing's order: its row id and path.
std::string select_recent_paths() {
  return "SELECT rowid, filepath FROM captures" + std::string(listing_order);
}

std::string select_capture_row() {
  return "SELECT " + column_list<CaptureRecord>() + " FROM captures WHERE rowid = ?1";
}

// A capture made here takes its time from the column's default.
constexpr std::string_view default_time = "created_at";

constexpr std::string_view update_capture_row =
    "UPDATE captures SET annotations_json = COALESCE(?1, annotations_json), "
    "uploaded_media_id = COALESCE(?2, uploaded_media_id) WHERE id = ?3";

constexpr std::string_view delete_queue_row = "DELETE FROM pending_uploads WHERE id = ?1";
constexpr std::string_view delete_capture_row = "DELETE FROM captures WHERE id = ?1";
constexpr std::string_view select_queue_states =
    "SELECT id, status, last_error FROM pending_uploads";

constexpr std::string_view count_capture_rows = "SELECT count(*) FROM captures";
constexpr std::string_view find_record_of_file =
    "SELECT 1 FROM captures WHERE filepath = ?1 LIMIT 1";

constexpr std::uint32_t default_limit = 20;
// The most captures one listing command answers: twice what a page asks for (the
// media library's 500), so that no call builds and carries a reply of gigabytes.
constexpr std::uint32_t max_listed_captures = 1000;
// SQLite's LIMIT for none.
constexpr std::int64_t every_row = -1;

// A link under a capture's name is replaced, never written through.
constexpr ReplaceOptions capture_writes{.through_links = false};

struct QueueState {
  std::string status;
  std::optional<std::string> last_error;
};

std::filesystem::path capture_file_name(std::string_view id) {
  return "vantrel-" + std::string(id) + ".png";
}

// Only the file this record was made with may go: directly inside the captures
// folder under the record's own name, compared component by component and exactly.
// An import pointing at another capture's file, a path through "..", a folder or the
// database never matches.
bool is_own_capture_file(const CaptureRecord& record, const std::filesystem::path& folder) {
  if (record.id.find('/') != std::string::npos || record.id.find('\0') != std::string::npos) {
    return false;
  }
  return std::ranges::equal(std::filesystem::path(record.filepath),
                            folder / capture_file_name(record.id));
}

std::expected<std::pair<std::string, QueueState>, std::string> queue_state_from_row(
    const Statement& row) {
  const bool texts =
      row.column_type(0) == Statement::Type::text && row.column_type(1) == Statement::Type::text;
  const auto error_type = row.column_type(2);
  if (!texts || (error_type != Statement::Type::text && error_type != Statement::Type::null)) {
    return std::unexpected("a queue row's id, status or last_error is not text");
  }
  QueueState state{std::string(row.column_text(1)), std::nullopt};
  if (error_type == Statement::Type::text) {
    state.last_error = std::string(row.column_text(2));
  }
  return std::pair(std::string(row.column_text(0)), std::move(state));
}

std::expected<std::unordered_map<std::string, QueueState>, std::string> read_queue_states(
    Database& db) {
  std::unordered_map<std::string, QueueState> states;
  auto statement = db.prepare(select_queue_states);
  if (!statement) {
    // The queue's table is made by the first queue operation; until then nothing is
    // queued.
    if (is_locked_elsewhere(statement.error())) {
      return std::unexpected("Prepare failed: " + statement.error());
    }
    if (auto queued = has_upload_queue_table(db); queued && !*queued) {
      return states;
    }
    return std::unexpected("Prepare failed: " + statement.error());
  }
  auto rows = collect_rows<std::pair<std::string, QueueState>>(*statement, queue_state_from_row);
  if (!rows) {
    return std::unexpected(std::move(rows.error()));
  }
  for (auto& [id, state] : *rows) {
    states.insert_or_assign(std::move(id), std::move(state));
  }
  return states;
}

std::expected<std::optional<CaptureRecord>, std::string> capture_on(Database& db,
                                                                    std::string_view id) {
  auto statement = prepare_query(db, select_capture(), {id});
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  // The id is the key, so there is one row at most.
  auto records = collect_rows<CaptureRecord>(*statement, capture_from_row);
  if (!records) {
    return std::unexpected(std::move(records.error()));
  }
  if (records->empty()) {
    return std::optional<CaptureRecord>{};
  }
  return std::optional<CaptureRecord>(std::move(records->front()));
}

std::expected<std::vector<CaptureRecord>, std::string> recent_captures_on(
    Database& db, std::optional<std::uint32_t> limit) {
  auto statement =
      prepare_query(db, select_recent_captures(), {std::int64_t{limit.value_or(default_limit)}});
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  return collect_rows<CaptureRecord>(*statement, capture_from_row);
}

// Each record with the state of its queue row, or "synced" or "local" by its media
// id when it has none.
std::expected<std::vector<CaptureWithSync>, std::string> with_sync_states(
    Database& db, std::vector<CaptureRecord> records) {
  auto states = read_queue_states(db);
  if (!states) {
    return std::unexpected(states.error());
  }
  std::vector<CaptureWithSync> listed;
  listed.reserve(records.size());
  for (CaptureRecord& record : records) {
    CaptureWithSync entry{std::move(record), "", std::nullopt};
    if (auto state = states->find(entry.capture.id); state != states->end()) {
      entry.sync_status = state->second.status;
      entry.sync_error = state->second.last_error;
    } else {
      entry.sync_status = entry.capture.uploaded_media_id ? "synced" : "local";
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

// Letter case folded as GLib folds it, which matches at least every pair that
// lower-casing does, so a page that narrows the answer by its own rule loses none.
std::string case_folded(std::string_view text) {
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string result(folded);
  g_free(folded);
  return result;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A query folded once, matched against many names. GLib folds an ASCII text as
// lower-casing its letters does, so an ASCII name is matched without GLib; only
// a name with other letters is folded by it, as every name once was.
class FoldedQuery {
 public:
  explicit FoldedQuery(std::string_view query)
      : folded_(case_folded(query)), ascii_(is_ascii(folded_)) {}

  bool found_in(std::string_view name) const {
    if (folded_.empty()) {
      return true;
    }
    if (!is_ascii(name)) {
      return case_folded(name).find(folded_) != std::string::npos;
    }
    // An ASCII name folds to ASCII alone, which holds no other letter.
    return ascii_ && std::search(name.begin(), name.end(), folded_.begin(), folded_.end(),
                                 [](char in_name, char in_query) {
                                   return ascii_lower(in_name) == in_query;
                                 }) != name.end();
  }

 private:
  std::string folded_;
  bool ascii_;
};

std::string_view file_name_of(std::string_view filepath) {
  const auto last = filepath.find_last_of("/\\");
  return last == std::string_view::npos ? filepath : filepath.substr(last + 1);
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::expected<std::uint32_t, std::string> read_listing_limit(std::string_view json) {
  auto limit = read_u32(json);
  if (limit && *limit > max_listed_captures) {
    return std::unexpected("a listing holds at most " + std::to_string(max_listed_captures) +
                           " captures, not " + std::to_string(*limit));
  }
  return limit;
}

// The longest path the system opens (PATH_MAX counts the closing NUL). A longer one
// names no file, and a record of megabytes would slow every later listing and search.
constexpr std::size_t max_filepath_bytes = PATH_MAX - 1;

// One record of an import through the insert statement, prepared once for all of
// them: none when it was added, else why not.
std::optional<std::string> insert_record(Statement& insert, const CaptureRecord& record) {
  if (auto refused = record_path_refusal(record.filepath)) {
    return refused;
  }
  if (record.thumbnail_path && holds_nul(*record.thumbnail_path)) {
    return "Failed to insert record: " + std::string(nul_in_path);
  }
  std::error_code missing;
  if (record.filepath.find(replacement_character) != std::string::npos &&
      !std::filesystem::exists(record.filepath, missing)) {
    return "Failed to insert record: " + record.filepath +
           " names no file; a file name that is not valid UTF-8 cannot be recorded";
  }
  insert.reset();
  const auto parameters = record_parameters(record);
  auto bound = insert.bind_all(parameters);
  auto inserted = bound ? insert.step() : std::unexpected(std::move(bound.error()));
  if (!inserted) {
    return "Failed to insert record: " + inserted.error();
  }
  return std::nullopt;
}

// A page records only a file in the captures folder or one the open dialog gave its
// window for an import: a record makes its file readable by every page, so a record
// the page made up would reach any file the program can. Paths are judged resolved,
// so neither a link nor a ".." climbs out of a folder.
class RecordFileJudge {
 public:
  RecordFileJudge(const FileGrants* grants, std::uint64_t window)
      : grants_(grants), window_(window) {
    if (auto folder = captures_dir()) {
      if (auto resolved = resolved_path(*folder)) {
        captures_ = std::move(*resolved);
      }
    }
  }

  std::optional<std::string> refusal(const std::string& filepath) const {
    if (auto refused = record_path_refusal(filepath)) {
      return refused;
    }
    if (grants_ && grants_->has_import_file(window_, filepath)) {
      return std::nullopt;
    }
    if (auto file = resolved_path(filepath)) {
      if ((captures_ && lies_below(*file, *captures_)) ||
          (grants_ && grants_->has_import_folder_over(window_, *file))) {
        return std::nullopt;
      }
    }
    return "Failed to insert record: " + filepath +
           " lies neither in a folder chosen for an import in this window nor in the captures "
           "folder";
  }

 private:
  const FileGrants* grants_;
  std::uint64_t window_;
  std::optional<std::filesystem::path> captures_;
};

// The records the window may make added in one step, the others refused; the
// outcomes in the records' order.
std::expected<std::vector<std::optional<std::string>>, std::string> add_records_granted(
    const FileGrants* grants, std::uint64_t window, const std::vector<CaptureRecord>& records) {
  const RecordFileJudge judge(grants, window);
  std::vector<std::optional<std::string>> outcomes;
  std::vector<CaptureRecord> granted;
  outcomes.reserve(records.size());
  for (const CaptureRecord& record : records) {
    outcomes.push_back(judge.refusal(record.filepath));
    if (!outcomes.back()) {
      granted.push_back(record);
    }
  }
  auto added = add_capture_records(granted);
  if (!added) {
    return std::unexpected(std::move(added.error()));
  }
  auto next = added->begin();
  for (auto& outcome : outcomes) {
    if (!outcome) {
      outcome = std::move(*next++);
    }
  }
  return outcomes;
}

}  // namespace

std::optional<std::string> record_path_refusal(std::string_view filepath) {
  // The library deletes and rewrites files by a record's path; one cut short by a NUL
  // would name another file.
  if (holds_nul(filepath)) {
    return "Failed to insert record: " + std::string(nul_in_path);
  }
  if (filepath.size() > max_filepath_bytes) {
    return "Failed to insert record: a file path holds at most " +
           std::to_string(max_filepath_bytes) + " bytes, this one " +
           std::to_string(filepath.size());
  }
  return std::nullopt;
}

std::expected<std::optional<CaptureRecord>, std::string> get_capture(std::string_view id) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  return capture_on(*db, id);
}

std::expected<bool, std::string> holds_file(std::string_view filepath) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto statement = prepare_query(*db, find_record_of_file, {filepath});
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  auto found = statement->step();
  if (!found) {
    return std::unexpected(row_read_failure(found.error()));
  }
  return *found;
}

std::expected<std::vector<CaptureRecord>, std::string> get_recent_captures(
    std::optional<std::uint32_t> limit) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  return recent_captures_on(*db, limit);
}

std::expected<void, std::string> add_capture_record(const CaptureRecord& record) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto insert = db->prepare(insert_statement<CaptureRecord>());
  if (!insert) {
    return std::unexpected("Failed to insert record: " + insert.error());
  }
  if (auto refused = insert_record(*insert, record)) {
    return std::unexpected(std::move(*refused));
  }
  return {};
}

std::expected<std::vector<std::optional<std::string>>, std::string> add_capture_records(
    const std::vector<CaptureRecord>& records) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  // One write lock for the whole, taken at once: a locked library refuses the
  // import after one wait, not one per record.
  if (auto begun = db->execute_batch("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected("Failed to insert records: " + begun.error());
  }
  auto insert = db->prepare(insert_statement<CaptureRecord>());
  if (!insert) {
    return std::unexpected("Failed to insert records: " + insert.error());
  }
  std::vector<std::optional<std::string>> outcomes;
  outcomes.reserve(records.size());
  for (const CaptureRecord& record : records) {
    outcomes.push_back(insert_record(*insert, record));
  }
  if (auto committed = db->execute_batch("COMMIT"); !committed) {
    (void)db->execute_batch("ROLLBACK");
    return std::unexpected("Failed to insert records: " + committed.error());
  }
  return outcomes;
}

std::expected<CaptureRecord, std::string> update_capture(
    std::string_view id, const std::optional<Bytes>& png_bytes,
    const std::optional<std::string>& annotations_json,
    const std::optional<std::string>& uploaded_media_id) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto existing = capture_on(*db, id);
  if (!existing) {
    return std::unexpected(existing.error());
  }
  if (!*existing) {
    return std::unexpected("Capture " + std::string(id) + " not found");
  }
  if (png_bytes) {
    // New bytes go only into a capture file the library made; an import's file, or
    // any other path a record names, is the user's and never written.
    auto folder = captures_dir();
    if (!folder) {
      return std::unexpected(folder.error());
    }
    if (!is_own_capture_file(**existing, *folder)) {
      return std::unexpected("Failed to write capture: " + (*existing)->filepath +
                             " is not a capture file of the library");
    }
    const auto files = lock_capture_files();
    if (auto written = replace_file((*existing)->filepath, as_chars(*png_bytes), capture_writes);
        !written) {
      return std::unexpected("Failed to write capture: " + written.error());
    }
  }
  auto updated = db->run(update_capture_row,
                         {optional_text(annotations_json), optional_text(uploaded_media_id), id});
  if (!updated) {
    return std::unexpected("Failed to update capture: " + updated.error());
  }
  auto stored = capture_on(*db, id);
  if (!stored) {
    return std::unexpected(stored.error());
  }
  if (!*stored) {
    return std::unexpected("Capture " + std::string(id) + " not found after update");
  }
  return std::move(**stored);
}

std::expected<void, std::string> delete_capture_record(std::string_view id) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  // Fails harmlessly while the queue's table does not exist yet.
  if (auto unqueued = db->run(delete_queue_row, {id});
      !unqueued && is_locked_elsewhere(unqueued.error())) {
    return std::unexpected("Delete failed: " + unqueued.error());
  }
  auto record = capture_on(*db, id);
  if (auto deleted = db->run(delete_capture_row, {id}); !deleted) {
    return std::unexpected("Delete failed: " + deleted.error());
  }
  // The file goes only after its row, so a failed delete never leaves a record
  // whose image is gone.
  if (record && *record) {
    auto folder = captures_dir();
    if (folder && is_own_capture_file(**record, *folder)) {
      const auto files = lock_capture_files();
      ::unlink((*record)->filepath.c_str());
    }
  }
  return {};
}

std::expected<CaptureRecord, std::string> create_capture_from_bytes(
    const Bytes& png_bytes, std::uint32_t width, std::uint32_t height,
    const std::optional<std::string>& annotations_json) {
  auto folder = captures_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::string id = random_uuid_v4();
  const std::filesystem::path path = *folder / capture_file_name(id);
  if (auto written = replace_file(path, as_chars(png_bytes), capture_writes); !written) {
    return std::unexpected("Failed to write capture: " + written.error());
  }

  CaptureRecord fallback{id,           to_valid_utf8(path.native()),
                         std::nullopt, width,
                         height,       "",
                         std::nullopt, annotations_json};
  // A file whose row cannot be written belongs to no record: nothing would ever list
  // or delete it, so it goes again.
  auto db = open_history_db();
  if (!db) {
    ::unlink(path.c_str());
    return std::unexpected(db.error());
  }
  auto inserted = db->run(insert_statement<CaptureRecord>(default_time),
                          record_parameters(fallback, default_time));
  if (!inserted) {
    ::unlink(path.c_str());
    return std::unexpected("Failed to insert capture: " + inserted.error());
  }
  auto stored = capture_on(*db, id);
  if (!stored) {
    return std::unexpected(stored.error());
  }
  if (!*stored) {
    return fallback;
  }
  return std::move(**stored);
}

std::expected<std::vector<CaptureWithSync>, std::string> get_captures_with_sync(
    std::optional<std::uint32_t> limit) {
  // Both reads share one connection: the listing and the queue state as one
  // operation sees them.
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto records = recent_captures_on(*db, limit);
  if (!records) {
    return std::unexpected(records.error());
  }
  return with_sync_states(*db, std::move(*records));
}

std::expected<std::uint64_t, std::string> count_captures() {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto statement = prepare_query(*db, count_capture_rows, {});
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  auto counted = statement->step();
  if (!counted || !*counted) {
    return std::unexpected(row_read_failure(counted ? "no count" : counted.error()));
  }
  return static_cast<std::uint64_t>(statement->column_integer(0));
}

std::expected<std::vector<CaptureWithSync>, std::string> search_captures(
    std::string_view query, std::optional<std::uint32_t> limit) {
  auto db = open_history_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  // The names and the rows found are read in one snapshot of the library.
  if (auto begun = db->execute_batch("BEGIN"); !begun) {
    return std::unexpected(row_read_failure(begun.error()));
  }
  // Only the path of every row is read; the whole row only of those found.
  auto names = prepare_query(*db, select_recent_paths(), {every_row});
  if (!names) {
    return std::unexpected(std::move(names.error()));
  }
  const FoldedQuery folded(query);
  const std::uint32_t wanted = limit.value_or(default_limit);
  std::vector<std::int64_t> rows;
  while (rows.size() < wanted) {
    auto ready = names->step();
    if (!ready) {
      return std::unexpected(row_read_failure(ready.error()));
    }
    if (!*ready) {
      break;
    }
    if (names->column_type(1) != Statement::Type::text) {
      return std::unexpected(row_read_failure("a capture's filepath is not text"));
    }
    if (folded.found_in(file_name_of(names->column_text(1)))) {
      rows.push_back(names->column_integer(0));
    }
  }
  auto row = prepare_query(*db, select_capture_row(), {std::int64_t{0}});
  if (!row) {
    return std::unexpected(std::move(row.error()));
  }
  std::vector<CaptureRecord> found;
  found.reserve(rows.size());
  for (const std::int64_t rowid : rows) {
    row->reset();
    if (auto bound = row->bind(1, rowid); !bound) {
      return std::unexpected(row_read_failure(bound.error()));
    }
    auto ready = row->step();
    if (!ready || !*ready) {
      return std::unexpected(row_read_failure(ready ? "a row found is gone" : ready.error()));
    }
    auto record = capture_from_row(*row);
    if (!record) {
      return std::unexpected(row_read_failure(record.error()));
    }
    found.push_back(std::move(*record));
  }
  auto listed = with_sync_states(*db, std::move(found));
  (void)db->execute_batch("COMMIT");
  return listed;
}

std::vector<Command> history_commands() {
  return {
      make_command(
          "get_capture",
          [](CommandContext&, std::string id) -> CommandOutcome {
            return on_library([id = std::move(id)] { return reply(get_capture(id)); });
          },
          Required<std::string>{"id", read_text}),
      make_command(
          "add_capture_record",
          [](CommandContext& context, std::uint64_t window,
             CaptureRecord record) -> CommandOutcome {
            return on_library([grants = context.file_grants, window,
                               record = std::move(record)]() -> CommandResult {
              if (auto refused = RecordFileJudge(grants, window).refusal(record.filepath)) {
                return std::unexpected(std::move(*refused));
              }
              return reply(add_capture_record(record));
            });
          },
          CallingWindow{}, Required<CaptureRecord>{"record", read_record_arg}),
      make_command(
          "add_capture_records",
          // A folder of 100,000 images is some 20 MB of records, whose reading would
          // hold the main thread for most of a second: they are read on the library's.
          [](CommandContext& context, std::uint64_t window,
             std::string records_json) -> CommandOutcome {
            return on_library([grants = context.file_grants, window,
                               records_json = std::move(records_json)]() -> CommandResult {
              auto records = read_records_arg(records_json);
              if (!records) {
                return std::unexpected(
                    invalid_argument_text("add_capture_records", "records", records.error()));
              }
              return reply(add_records_granted(grants, window, *records));
            });
          },
          CallingWindow{}, Required<std::string>{"records", read_json_text}),
      make_command(
          "update_capture",
          [](CommandContext&, std::string id, std::optional<Bytes> png_bytes,
             std::optional<std::string> annotations_json,
             std::optional<std::string> uploaded_media_id) -> CommandOutcome {
            return on_library([id = std::move(id), png_bytes = std::move(png_bytes),
                               annotations_json = std::move(annotations_json),
                               uploaded_media_id = std::move(uploaded_media_id)] {
              return reply(update_capture(id, png_bytes, annotations_json, uploaded_media_id));
            });
          },
          Required<std::string>{"id", read_text}, Optional<Bytes>{"pngBytes", read_bytes},
          Optional<std::string>{"annotationsJson", read_text},
          Optional<std::string>{"uploadedMediaId", read_text}),
      make_command(
          "delete_capture_record",
          [](CommandContext&, std::string id) -> CommandOutcome {
            return on_library([id = std::move(id)] { return reply(delete_capture_record(id)); });
          },
          Required<std::string>{"id", read_text}),
      make_command(
          "get_recent_captures",
          [](CommandContext&, std::optional<std::uint32_t> limit) -> CommandOutcome {
            return on_library([limit] { return reply(get_recent_captures(limit)); });
          },
          Optional<std::uint32_t>{"limit", read_listing_limit}),
      make_command(
          "get_captures_with_sync",
          [](CommandContext&, std::optional<std::uint32_t> limit) -> CommandOutcome {
            return on_library([limit] { return reply(get_captures_with_sync(limit)); });
          },
          Optional<std::uint32_t>{"limit", read_listing_limit}),
      make_command("count_captures",
                   [](CommandContext&) -> CommandOutcome {
                     return on_library([]() -> CommandResult {
                       auto count = count_captures();
                       if (!count) {
                         return std::unexpected(count.error());
                       }
                       return std::to_string(*count);
                     });
                   }),
      make_command(
          "search_captures",
          [](CommandContext&, std::string query,
             std::optional<std::uint32_t> limit) -> CommandOutcome {
            return on_library(
                [query = std::move(query), limit] { return reply(search_captures(query, limit)); });
          },
          Required<std::string>{"query", read_text},
          Optional<std::uint32_t>{"limit", read_listing_limit}),
      make_command(
          "create_capture_from_bytes",
          [](CommandContext& context, Bytes png_bytes, std::uint32_t width, std::uint32_t height,
             std::optional<std::string> annotations_json) -> CommandOutcome {
            return on_library([compactor = context.compactor, png_bytes = std::move(png_bytes),
                               width, height, annotations_json = std::move(annotations_json)] {
              auto created = create_capture_from_bytes(png_bytes, width, height, annotations_json);
              if (created && compactor) {
                compactor->compact_later(created->filepath);
              }
              return reply(created);
            });
          },
          Required<Bytes>{"pngBytes", read_bytes}, Required<std::uint32_t>{"width", read_u32},
          Required<std::uint32_t>{"height", read_u32},
          Optional<std::string>{"annotationsJson", read_text}),
  };
}

}  // namespace vantrel
