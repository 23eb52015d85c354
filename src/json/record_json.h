/*
 * Turns declared records into ordered JSON objects and back, driven by each record's field table.
 * Writing walks the fields in order, nesting a record-typed field as an object and writing an
 * empty optional as null. Reading builds one StructField per field, whose callback parses that
 * field's type and stores the result in the record, then hands them all to read_struct, which
 * applies the member rules. The reader handles only nested records, optionals of the handled
 * types, strings, uint32 and bool.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/arguments.h"
#include "json/json_reader.h"
#include "json/record_fields.h"

// The JSON writer and reader of every declared record.
namespace vantrel {

// Declared ahead because field_json and append_fields call each other for records nested in
// records.
template <DeclaredRecord Record>
void append_fields(nlohmann::ordered_json& json, const Record& record);

template <typename Value>
nlohmann::ordered_json field_json(const Value& value) {
  if constexpr (DeclaredRecord<Value>) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    append_fields(json, value);
    return json;
  } else if constexpr (is_optional_v<Value>) {
    // An empty optional is written as null; a filled one is written as its held value would be.
    return value ? field_json(*value) : nlohmann::ordered_json(nullptr);
  } else {
    // Every other type goes through nlohmann's own conversion for that type.
    return nlohmann::ordered_json(value);
  }
}

// Adds the record's fields to `json` as members, in field order; none is null.
template <DeclaredRecord Record>
void append_fields(nlohmann::ordered_json& json, const Record& record) {
  for_each_field<Record>(
      [&](const auto& field) { json[std::string(field.name)] = field_json(record.*field.member); });
}

template <DeclaredRecord Record>
nlohmann::ordered_json record_json(const Record& record) {
  return field_json(record);
}

// Declared ahead for the same mutual recursion with read_field_value.
template <DeclaredRecord Record>
std::expected<void, ReadError> read_record(JsonReader& reader, Record& record);

template <typename Value>
std::expected<Value, ReadError> read_field_value(JsonReader& reader) {
  if constexpr (DeclaredRecord<Value>) {
    Value value;
    if (auto read = read_record(reader, value); !read) {
      return std::unexpected(std::move(read.error()));
    }
    return value;
  } else if constexpr (is_optional_v<Value>) {
    // Null is none; any other value is read as the value held, and so refused in
    // that value's own words.
    if (reader.peek() == 'n') {
      // The null is consumed through value(), so a text that starts with 'n' but is not null, such
      // as `nul`, fails there.
      auto text = reader.value();
      if (!text) {
        return std::unexpected(std::move(text.error()));
      }
      return Value{};
    }
    auto value = read_field_value<typename Value::value_type>(reader);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    return Value{std::move(*value)};
  } else if constexpr (std::is_same_v<Value, std::string>) {
    return read_value_with<std::string>(reader, read_text);
  } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
    return read_value_with<std::uint32_t>(reader, read_u32);
  } else {
    // A field of any other type stops compilation here rather than failing at run time.
    static_assert(std::is_same_v<Value, bool>, "a field type without a JSON reader");
    return read_value_with<bool>(reader, read_boolean);
  }
}

// Reads the record by the rules of `read_struct`, each member by its field's type.
template <DeclaredRecord Record>
std::expected<void, ReadError> read_record(JsonReader& reader, Record& record) {
  // Built anew on each call; the callbacks hold a reference to record, so they are used only
  // within this call.
  std::array<StructField, field_count<Record>> fields;
  std::size_t next = 0;
  for_each_field<Record>([&](const auto& field) {
    using Value = std::remove_cvref_t<decltype(record.*field.member)>;
    // A field is required exactly when it is not optional; an absent optional member leaves its
    // field as it was.
    fields[next++] = StructField{
        field.name, !is_optional_v<Value>,
        [&record, member = field.member](JsonReader& reader) -> std::expected<void, ReadError> {
          auto value = read_field_value<Value>(reader);
          if (!value) {
            return std::unexpected(std::move(value.error()));
          }
          record.*member = std::move(*value);
          return {};
        }};
  });
  return read_struct(reader, RecordFields<Record>::expecting, fields,
                     RecordFields<Record>::reads_arrays);
}

}  // namespace vantrel
