#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/database.h"
#include "json/record_fields.h"

// The rows of the library's stored records, derived from their field tables: the
// column list, the table's schema, the insert with its parameters and the row reader.
namespace vantrel {

// Reads the columns of one row in order. The first column that does not fit its
// field fails the row, naming the column; later reads then only give empty values.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  const std::optional<std::string>& failure() const { return failure_; }

  std::string text();
  std::optional<std::string> optional_text();
  std::uint32_t u32();

 private:
  void fail(int column, const std::string& problem);

  const Statement& row_;
  int next_ = 0;
  std::optional<std::string> failure_;
};

// "id, filepath, ...": the record's columns in field order, without `skipped`.
template <DeclaredRecord Record>
std::string column_list(std::string_view skipped = {}) {
  std::string columns;
  for_each_field<Record>([&](const auto& field) {
    if (field.name != skipped) {
      columns += (columns.empty() ? "" : ", ") + std::string(field.name);
    }
  });
  return columns;
}

// The insert of one row with every column but `skipped`, its values as parameters
// ?1, ?2, ... in field order.
template <DeclaredRecord Record>
std::string insert_statement(std::string_view skipped = {}) {
  std::string placeholders;
  for (std::size_t i = 1; i <= field_count<Record> - (skipped.empty() ? 0 : 1); ++i) {
    placeholders += (i == 1 ? "?" : ", ?") + std::to_string(i);
  }
  return "INSERT INTO " + std::string(RecordFields<Record>::table) + " (" +
         column_list<Record>(skipped) + ")\n         VALUES (" + placeholders + ")";
}

// The values of `insert_statement`. The texts point into `record`.
template <DeclaredRecord Record>
std::vector<Parameter> record_parameters(const Record& record, std::string_view skipped = {}) {
  std::vector<Parameter> parameters;
  for_each_field<Record>([&](const auto& field) {
    if (field.name == skipped) {
      return;
    }
    const auto& value = record.*field.member;
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::uint32_t>) {
      parameters.emplace_back(std::int64_t{value});
    } else if constexpr (is_optional_v<Value>) {
      parameters.push_back(optional_text(value));
    } else {
      parameters.emplace_back(std::string_view(value));
    }
  });
  return parameters;
}

// The table's creation with the columns of its first version.
template <DeclaredRecord Record>
std::string create_table_statement() {
  std::string columns;
  std::size_t index = 0;
  for_each_field<Record>([&](const auto& field) {
    if (index++ < RecordFields<Record>::created_columns) {
      columns += (columns.empty() ? "            " : ",\n            ") + std::string(field.name) +
                 " " + std::string(field.declaration);
    }
  });
  return "CREATE TABLE IF NOT EXISTS " + std::string(RecordFields<Record>::table) + " (\n" +
         columns + "\n        );";
}

// The additions of the columns that came after the table's first version.
template <DeclaredRecord Record>
std::vector<std::string> column_additions() {
  std::vector<std::string> additions;
  std::size_t index = 0;
  for_each_field<Record>([&](const auto& field) {
    if (index++ >= RecordFields<Record>::created_columns) {
      additions.push_back("ALTER TABLE " + std::string(RecordFields<Record>::table) +
                          " ADD COLUMN " + std::string(field.name) + " " +
                          std::string(field.declaration));
    }
  });
  return additions;
}

// The record of one row of its columns in field order, or what is wrong with the row.
template <DeclaredRecord Record>
std::expected<Record, std::string> record_from_row(const Statement& row) {
  RowReader columns(row);
  Record record;
  for_each_field<Record>([&](const auto& field) {
    auto& value = record.*field.member;
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::uint32_t>) {
      value = columns.u32();
    } else if constexpr (is_optional_v<Value>) {
      value = columns.optional_text();
    } else {
      value = columns.text();
    }
  });
  if (columns.failure()) {
    return std::unexpected(*columns.failure());
  }
  return record;
}

}  // namespace vantrel
