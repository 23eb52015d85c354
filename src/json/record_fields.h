#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

// A record is declared once, as a table of its fields; its JSON writer and reader
// and, for a record stored as a row, its columns are derived from that table.
namespace vantrel {

// One field: the name it has as a JSON member and as a column, the member that holds
// it, and for a stored record its column's declaration. A field of an optional type
// may be absent when read; every other field is required.
template <typename Record, typename Value>
struct Field {
  std::string_view name;
  Value Record::*member;
  std::string_view declaration = {};
};

// Spelt out for compilers that deduce no aggregate's arguments (clang before 17).
template <typename Record, typename Value>
Field(std::string_view, Value Record::*) -> Field<Record, Value>;
template <typename Record, typename Value>
Field(std::string_view, Value Record::*, std::string_view) -> Field<Record, Value>;

// Specialised beside each record, with `fields` (a tuple of its Field entries in
// declaration order), `expecting` (the record's name in a reader's type errors) and
// `reads_arrays` (whether an array of the values in field order reads as the record).
// A stored record adds `table` and `created_columns`: the columns of the table's first
// version, the later ones being added to older tables.
template <typename Record>
struct RecordFields;

template <typename Record>
concept DeclaredRecord = requires { RecordFields<Record>::fields; };

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename Record>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_const_t<decltype(RecordFields<Record>::fields)>>;

// Calls `visit` with each field in declaration order.
template <DeclaredRecord Record, typename Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, RecordFields<Record>::fields);
}

}  // namespace vantrel
