#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/arguments.h"

// Reads a JSON document into a record member by member, knowing at every step how
// far it has read, so that a reader of a file can say where the document went wrong.
namespace vantrel {

struct ReadError {
  std::string message;
  // Bytes read when reading stopped.
  std::size_t offset;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The next character after white space, or '\0' at the end of the text.
  char peek();
  std::size_t offset() const { return at_; }
  ReadError error(std::string message) const { return ReadError{std::move(message), at_}; }

  // One whole value, syntax checked, as its text.
  std::expected<std::string_view, ReadError> value();
  // Steps into the object or array that comes next.
  void enter();
  // Before each member or element: true when one follows, false when the container
  // has just closed. `first` is set for the first call of a container.
  std::expected<bool, ReadError> more(char close, bool first);
  // A member's name and the colon after it.
  std::expected<std::string, ReadError> key();
  // Only white space may follow the document.
  std::expected<void, ReadError> finish();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// "line L column C" of an offset into a text: lines counted from 1, the column being
// the number of bytes read on that line.
std::string text_position(std::string_view text, std::size_t offset);

// The next value read by one of the argument readers, with the reader's message on
// failure.
template <typename T>
std::expected<T, ReadError> read_value_with(JsonReader& reader, ArgumentReader<T> read) {
  auto text = reader.value();
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto value = read(*text);
  if (!value) {
    return std::unexpected(reader.error(std::move(value.error())));
  }
  return std::move(*value);
}

std::expected<bool, std::string> read_boolean(std::string_view json);

// One member of a record: its name, whether it must be present, and how its value
// is read into the record.
struct StructField {
  std::string_view name;
  bool required;
  std::function<std::expected<void, ReadError>(JsonReader&)> read;
};

// Reads an object whose members are the fields: names matched exactly, unknown names
// skipped with their value, a name given twice refused ("duplicate field `x`"), the
// first absent required field in field order refused ("missing field `x`"). With
// `elements_allowed`, an array of exactly the fields' values in order is read too.
// Any other value is refused as "invalid type: ..., expected <expecting>".
std::expected<void, ReadError> read_struct(JsonReader& reader, std::string_view expecting,
                                           std::span<const StructField> fields,
                                           bool elements_allowed);

}  // namespace vantrel
