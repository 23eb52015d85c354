#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/database.h"
#include "commands/dispatcher.h"

// captures.db in the data folder: the schema of its two tables and the one way to
// open it. Every library operation opens one connection and closes it when it ends.
// Each table is made by the first operation of the module that owns it: `captures`
// by the capture library, `pending_uploads` by the upload queue.
namespace vantrel {

// A connection with the `captures` table in place and up to date.
std::expected<Database, std::string> open_history_db();
// A connection with the `pending_uploads` table in place.
std::expected<Database, std::string> open_upload_db();

// Whether the upload queue has made its table in this database yet.
std::expected<bool, std::string> has_upload_queue_table(Database& db);

// What a library command answers when another program held captures.db locked for
// all of SQLite's busy timeout, whichever of its steps met the lock.
inline constexpr std::string_view library_busy_text =
    "The library is busy: another program has kept captures.db locked for 5 seconds";

// A library command's work (a `CommandAnswer()`), to run on the library's thread.
template <typename Work>
LibraryJob on_library(Work work) {
  return LibraryJob{[work = std::move(work)](std::stop_token) -> CommandAnswer {
    CommandAnswer answer = work();
    if (!answer && is_locked_elsewhere(answer.error())) {
      return std::unexpected(std::string(library_busy_text));
    }
    return answer;
  }};
}

// One of the library's queries with its parameters bound (?1, ?2, ...), ready to
// step; fails with "Query prepare failed: " or "Query failed: " and SQLite's cause.
std::expected<Statement, std::string> prepare_query(Database& db, std::string_view sql,
                                                    std::initializer_list<Parameter> parameters);

// The text of a row that could not be stepped to or read.
std::string row_read_failure(std::string_view cause);

// Steps through every row of `statement`, turning each into a T with `read_row`
// (a `std::expected<T, std::string>(const Statement&)`); the first failure ends the
// list with its `row_read_failure`.
template <typename T, typename ReadRow>
std::expected<std::vector<T>, std::string> collect_rows(Statement& statement, ReadRow read_row) {
  std::vector<T> items;
  // True once a row is read, false at the end, or why the next row could not be.
  const auto read_next = [&]() -> std::expected<bool, std::string> {
    auto ready = statement.step();
    if (!ready || !*ready) {
      return ready;
    }
    auto item = read_row(statement);
    if (!item) {
      return std::unexpected(std::move(item.error()));
    }
    items.push_back(std::move(*item));
    return true;
  };
  for (;;) {
    auto read = read_next();
    if (!read) {
      return std::unexpected(row_read_failure(read.error()));
    }
    if (!*read) {
      return items;
    }
  }
}

}  // namespace vantrel
