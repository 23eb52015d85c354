/*
 * Wraps a SQLite connection and its prepared statements in move-only owners whose destructors
 * close or finalise the handle. Database::open configures the connection, and prepare yields a
 * Statement that callers bind, step and reset. run does all of that for one statement, and
 * execute_batch does it for a whole script. Every failure becomes the text from failure_text,
 * which is SQLite's message for the connection except for busy results.
 */
#include "base/database.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

namespace {

std::string failure_text(sqlite3* db, int result) {
  // Extended result codes are switched on in open, so the low byte holds the primary code.
  // SQLITE_BUSY_SNAPSHOT, 517, masks to 5, which is SQLITE_BUSY, and is still reported as locked
  // elsewhere.
  if ((result & 0xff) == SQLITE_BUSY) {
    return std::string(locked_elsewhere_text);
  }
  return sqlite3_errmsg(db);
}

}  // namespace

// The view points into the optional's string. bind copies the text (SQLITE_TRANSIENT), so that
// string only has to live until the bind call returns.
Parameter optional_text(const std::optional<std::string>& text) {
  if (!text) {
    return nullptr;
  }
  return std::string_view(*text);
}

bool is_locked_elsewhere(std::string_view error) {
  // Only the end of the text is matched, so a message with a prefix such as "Failed to ...: "
  // still counts.
  return error.ends_with(locked_elsewhere_text);
}

// The source's statement becomes null, and finalising null in its destructor does nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

std::expected<void, std::string> Statement::bind(int index, const Parameter& value) {
  const int result = std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return sqlite3_bind_null(statement_, index);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
          // The length is passed explicitly, so the text needs no terminator and keeps any NUL
          // bytes. SQLITE_TRANSIENT makes SQLite copy the text at once.
          return sqlite3_bind_text64(statement_, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
          return sqlite3_bind_int64(statement_, index, v);
        }
      },
      value);
  if (result != SQLITE_OK) {
    return std::unexpected(failure_text(db_, result));
  }
  return {};
}

std::expected<void, std::string> Statement::bind_all(std::span<const Parameter> parameters) {
  // SQLite numbers parameters from 1. Binding stops at the first failure and leaves the earlier
  // values bound.
  int index = 1;
  for (const Parameter& parameter : parameters) {
    if (auto bound = bind(index++, parameter); !bound) {
      return bound;
    }
  }
  return {};
}

std::expected<bool, std::string> Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result == SQLITE_DONE) {
    return false;
  }
  // Any other code is returned as error text, including a busy result after the 5-second timeout.
  return std::unexpected(failure_text(db_, result));
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // clear_bindings sets every parameter back to NULL, so values from the last run cannot carry
  // over into the next one.
  sqlite3_clear_bindings(statement_);
}

Statement::Type Statement::column_type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return Type::integer;
    case SQLITE_FLOAT:
      return Type::real;
    case SQLITE_TEXT:
      return Type::text;
    case SQLITE_BLOB:
      return Type::blob;
    default:
      return Type::null;
  }
}

std::string_view Statement::column_text(int column) const {
  // The text is fetched before its byte count, as SQLite requires for the count to match the text
  // form. A NULL column gives a null pointer and so an empty view. The view is valid only until
  // the next step, reset or finalise.
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (!text) {
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t Statement::column_integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  // SQLite gives null when it has no name to return, for example for an index out of range or when
  // out of memory. That case becomes an empty view.
  return name ? std::string_view(name) : std::string_view();
}

std::expected<Database, std::string> Database::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's per-connection lock, so one Database must not be used from two
  // threads at once.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (result != SQLITE_OK) {
    // SQLite hands out a connection even when opening fails; it must still be closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    sqlite3_close(db);
    return std::unexpected(std::move(message));
  }
  // Extended codes feed the masking in failure_text. The 5,000 ms busy timeout is how long a call
  // waits for another connection's lock before failing as locked elsewhere.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database::~Database() {
  sqlite3_close(db_);
}

std::expected<void, std::string> Database::execute_batch(std::string_view sql) {
  while (!sql.empty()) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Only the first statement in the remaining text is compiled, and tail points just past it.
    if (const int result =
            sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
        result != SQLITE_OK) {
      return std::unexpected(failure_text(db_, result));
    }
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    if (!raw) {
      continue;  // only white space or a comment was left
    }
    // The statement is stepped to its end with rows discarded, then finalised when this iteration
    // ends, before the next statement is prepared. The first failure ends the batch, and
    // statements before it have already run.
    Statement statement(db_, raw);
    for (;;) {
      auto row = statement.step();
      if (!row) {
        return std::unexpected(std::move(row.error()));
      }
      if (!*row) {
        break;
      }
    }
  }
  return {};
}

std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // Any text after the first statement is ignored.
  if (const int result =
          sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
      result != SQLITE_OK) {
    return std::unexpected(failure_text(db_, result));
  }
  return Statement(db_, raw);
}

std::expected<void, std::string> Database::run(std::string_view sql,
                                               std::span<const Parameter> parameters) {
  auto statement = prepare(sql);
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  if (auto bound = statement->bind_all(parameters); !bound) {
    return bound;
  }
  // Rows are stepped over and dropped, so only completion or failure is reported.
  for (;;) {
    auto row = statement->step();
    if (!row) {
      return std::unexpected(std::move(row.error()));
    }
    if (!*row) {
      return {};
    }
  }
}

}  // namespace vantrel
