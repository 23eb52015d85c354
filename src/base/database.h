#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of SQLite connections and statements: every handle is finalised or
// closed by its destructor, on every path. Errors are SQLite's own messages, but for
// a lock held elsewhere.
namespace vantrel {

// A value bound to a positional parameter; texts are bound as TEXT, absent optional
// texts as NULL.
using Parameter = std::variant<std::nullptr_t, std::string_view, std::int64_t>;

Parameter optional_text(const std::optional<std::string>& text);

// The error of every call that gave up waiting, after the busy timeout, for a lock
// another connection holds, in place of SQLite's message, which names no code.
inline constexpr std::string_view locked_elsewhere_text =
    "the database is locked by another connection";
// Whether an error, its text prefixed or not, is such a failure.
bool is_locked_elsewhere(std::string_view error);

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  std::expected<void, std::string> bind(int index, const Parameter& value);
  // Binds the parameters in order (?1, ?2, ...).
  std::expected<void, std::string> bind_all(std::span<const Parameter> parameters);
  std::expected<void, std::string> bind_all(std::initializer_list<Parameter> parameters) {
    return bind_all(std::span(parameters.begin(), parameters.size()));
  }
  // True while a row is ready, false once the statement has run to its end.
  std::expected<bool, std::string> step();
  // Ready to run again from the start, with no parameter bound: a statement prepared
  // once serves many rows. A failure of the last run was already given by `step`.
  void reset();

  enum class Type { integer, real, text, blob, null };
  Type column_type(int column) const;
  std::string_view column_text(int column) const;
  std::int64_t column_integer(int column) const;
  std::string_view column_name(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  sqlite3_stmt* statement_;
};

class Database {
 public:
  // Read-write, created when missing, URI names allowed, no internal mutex, extended
  // result codes, busy timeout of 5 seconds.
  static std::expected<Database, std::string> open(const std::filesystem::path& path);

  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  ~Database();

  // Prepares, steps and finalises each statement of the text in turn.
  std::expected<void, std::string> execute_batch(std::string_view sql);
  std::expected<Statement, std::string> prepare(std::string_view sql);
  // One statement with its parameters bound in order (?1, ?2, ...), run to its end.
  std::expected<void, std::string> run(std::string_view sql, std::span<const Parameter> parameters);
  std::expected<void, std::string> run(std::string_view sql,
                                       std::initializer_list<Parameter> parameters) {
    return run(sql, std::span(parameters.begin(), parameters.size()));
  }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  sqlite3* db_;
};

}  // namespace vantrel
