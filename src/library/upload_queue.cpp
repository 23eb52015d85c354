/*
 * Keeps the upload queue in the pending_uploads table and decides which files the pages may read.
 * Each queue function opens the upload database afresh, runs one statement and returns the
 * database's error with a prefix naming the step. A row enters as pending with no attempts. It
 * gains an attempt and the last error each time it is marked failed, and is deleted when marked
 * done. Failed rows still come back from the listing, so they are tried again. The commands run
 * each step through on_library, and the queue and file-read commands first check the path against
 * the library's records.
 */
#include "library/upload_queue.h"

#include <utility>

#include "base/files.h"
#include "library/captures_db.h"
#include "library/history.h"
#include "library/record_rows.h"

namespace vantrel {
namespace {

// OR REPLACE lets an id queued again overwrite its row, so its status and attempt count start over
// instead of the insert failing on the duplicate id.
constexpr std::string_view insert_upload =
    "INSERT OR REPLACE INTO pending_uploads (id, filepath, filename, status, attempts) VALUES "
    "(?1, ?2, ?3, 'pending', 0)";

// An id that is not queued matches no row, which SQL does not treat as an error.
constexpr std::string_view delete_upload = "DELETE FROM pending_uploads WHERE id = ?1";

// The row stays queued, because select_queue still lists failed rows; attempts grows by one per
// reported failure.
constexpr std::string_view record_failure =
    "UPDATE pending_uploads SET status = 'failed', attempts = attempts + 1, last_error = ?2 "
    "WHERE id = ?1";

// Pending and failed rows are listed together, oldest created_at first.
std::string select_queue() {
  return "SELECT " + column_list<PendingUpload>() +
         "\n"
         "             FROM pending_uploads\n"
         "             WHERE status IN ('pending', 'failed')\n"
         "             ORDER BY created_at ASC";
}

}  // namespace

std::expected<void, std::string> queue_upload(std::string_view id, std::string_view filepath,
                                              std::string_view filename) {
  // Refused before the database is opened, so such a path is never stored in the queue.
  if (holds_nul(filepath)) {
    return std::unexpected("Failed to queue upload: " + std::string(nul_in_path));
  }
  auto db = open_upload_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  if (auto queued = db->run(insert_upload, {id, filepath, filename}); !queued) {
    return std::unexpected("Failed to queue upload: " + queued.error());
  }
  return {};
}

std::expected<void, std::string> mark_upload_done(std::string_view id) {
  auto db = open_upload_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  if (auto removed = db->run(delete_upload, {id}); !removed) {
    return std::unexpected("Failed to remove upload: " + removed.error());
  }
  return {};
}

std::expected<void, std::string> mark_upload_failed(std::string_view id, std::string_view error) {
  auto db = open_upload_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  if (auto updated = db->run(record_failure, {id, error}); !updated) {
    return std::unexpected("Failed to update upload status: " + updated.error());
  }
  return {};
}

std::expected<std::vector<PendingUpload>, std::string> get_pending_uploads() {
  auto db = open_upload_db();
  if (!db) {
    return std::unexpected(db.error());
  }
  auto statement = prepare_query(*db, select_queue(), {});
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  return collect_rows<PendingUpload>(*statement, pending_upload_from_row);
}

std::expected<Bytes, std::string> read_file_bytes(std::string_view filepath) {
  // Checked before the path is built, because system calls read a path only up to its first NUL
  // and would act on a shorter path.
  if (holds_nul(filepath)) {
    return std::unexpected("Failed to read file " + std::string(filepath) + ": " +
                           std::string(nul_in_path));
  }
  // Only a regular file is read, and at most max_file_bytes (512 MiB).
  auto content = read_regular_file_bytes(std::filesystem::path(filepath), max_file_bytes);
  if (!content) {
    return std::unexpected("Failed to read file " + std::string(filepath) + ": " + content.error());
  }
  return std::move(*content);
}

std::expected<void, std::string> check_library_file(std::string_view filepath) {
  if (holds_nul(filepath)) {
    return std::unexpected("Failed to read file " + std::string(filepath) + ": " +
                           std::string(nul_in_path));
  }
  auto held = holds_file(filepath);
  // Also asked on the picture workers, for a thumbnail, where no library job says it.
  if (!held && is_locked_elsewhere(held.error())) {
    // A lock held elsewhere is reported as the library being busy rather than as the lookup's own
    // error. This test must come before the general error return below, or it would never be
    // reached.
    return std::unexpected(std::string(library_busy_text));
  }
  if (!held) {
    return std::unexpected(std::move(held.error()));
  }
  // The lookup worked, but no record names this exact path.
  if (!*held) {
    return std::unexpected("Failed to read file " + std::string(filepath) +
                           ": no record of the library holds this file");
  }
  return {};
}

std::vector<Command> upload_queue_commands() {
  return {
      make_command(
          "queue_upload",
          [](CommandContext&, std::string id, std::string filepath,
             std::string filename) -> CommandOutcome {
            return on_library([id = std::move(id), filepath = std::move(filepath),
                               filename = std::move(filename)]() -> CommandResult {
              // The sync pass sends what the queue names with the token: only a
              // capture's own file may go. A path with a NUL is refused as such below.
              if (!holds_nul(filepath)) {
                auto capture = get_capture(id);
                if (!capture) {
                  return std::unexpected(std::move(capture.error()));
                }
                // A capture that does not exist and a capture with another file are refused alike.
                // The paths are compared as exact strings, so two spellings of one file do not
                // match.
                if (!*capture || (*capture)->filepath != filepath) {
                  return std::unexpected("Failed to queue upload: " + filepath +
                                         " is not the file of capture " + id);
                }
              }
              return reply(queue_upload(id, filepath, filename));
            });
          },
          Required<std::string>{"id", read_text}, Required<std::string>{"filepath", read_text},
          Required<std::string>{"filename", read_text}),
      make_command(
          "mark_upload_done",
          [](CommandContext&, std::string id) -> CommandOutcome {
            return on_library([id = std::move(id)] { return reply(mark_upload_done(id)); });
          },
          Required<std::string>{"id", read_text}),
      make_command(
          "mark_upload_failed",
          [](CommandContext&, std::string id, std::string error) -> CommandOutcome {
            return on_library([id = std::move(id), error = std::move(error)] {
              return reply(mark_upload_failed(id, error));
            });
          },
          Required<std::string>{"id", read_text}, Required<std::string>{"error", read_text}),
      make_command("get_pending_uploads",
                   [](CommandContext&) -> CommandOutcome {
                     return on_library([] { return reply(get_pending_uploads()); });
                   }),
      make_command(
          "read_file_bytes",
          [](CommandContext&, std::string filepath) -> CommandOutcome {
            // The library's record is looked up where the library's commands run.
            return on_library([filepath = std::move(filepath)]() -> CommandAnswer {
              // read_file_bytes is reached only for a path that a library record holds.
              if (auto held = check_library_file(filepath); !held) {
                return std::unexpected(std::move(held.error()));
              }
              return reply(read_file_bytes(filepath));
            });
          },
          Required<std::string>{"filepath", read_text}),
  };
}

}  // namespace vantrel
