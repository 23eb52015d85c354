/*
 * Turns the columns of one result row into field values in order. Each read takes the next column,
 * checks its stored type and, for text, its UTF-8. On a mismatch it records a failure naming the
 * column's index and name, and returns an empty string or zero, so callers check failure() once
 * after all reads.
 */
#include "library/record_rows.h"

#include <limits>

#include "base/utf8.h"

namespace vantrel {
namespace {

const char* type_name(Statement::Type type) {
  switch (type) {
    case Statement::Type::integer:
      return "integer";
    case Statement::Type::real:
      return "real";
    case Statement::Type::text:
      return "text";
    case Statement::Type::blob:
      return "blob";
    case Statement::Type::null:
      return "null";
  }
  return "unknown";
}

}  // namespace

std::string RowReader::text() {
  // The index moves on even when the read fails, so later reads stay on their own columns.
  const int column = next_++;
  const auto type = row_.column_type(column);
  if (type != Statement::Type::text) {
    fail(column, std::string("expected text, found ") + type_name(type));
    return {};
  }
  const std::string_view value = row_.column_text(column);
  if (!is_valid_utf8(value)) {
    fail(column, "text is not valid UTF-8");
    return {};
  }
  return std::string(value);
}

std::optional<std::string> RowReader::optional_text() {
  // A null column is used up here without failing; any other type goes to text(), which reads this
  // same column and fails unless it is text.
  if (row_.column_type(next_) == Statement::Type::null) {
    ++next_;
    return std::nullopt;
  }
  return text();
}

std::uint32_t RowReader::u32() {
  const int column = next_++;
  const auto type = row_.column_type(column);
  if (type != Statement::Type::integer) {
    fail(column, std::string("expected an integer, found ") + type_name(type));
    return 0;
  }
  const std::int64_t value = row_.column_integer(column);
  // For example, -1 and 4294967296 fail here, while 0 and 4294967295 pass.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    fail(column, "integer " + std::to_string(value) + " is outside 0 to 4294967295");
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

void RowReader::fail(int column, const std::string& problem) {
  // Only the first failure is kept.
  if (!failure_) {
    failure_ = "column " + std::to_string(column) + " (" + std::string(row_.column_name(column)) +
               "): " + problem;
  }
}

}  // namespace vantrel
