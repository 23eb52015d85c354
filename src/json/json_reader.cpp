/*
 * Implements a cursor over one JSON text that hands out values as slices of that text and tracks
 * its byte offset for error reports, and the record reader built on that cursor. Every step first
 * calls peek, which moves the cursor past white space for good. value leaves syntax checking to
 * measure_json_value, while enter, more and key walk a container one token at a time. read_struct
 * calls them in the order a container needs: enter, then more before each member, then key and the
 * field's own reader, then the missing-field check. Each error carries the offset the cursor had
 * reached.
 */
#include "json/json_reader.h"

#include <algorithm>
#include <vector>

#include "json/json_scan.h"
#include "json/json_text.h"

namespace vantrel {
// The white space skipped here stays consumed, so offset() afterwards points at the next token.
char JsonReader::peek() {
  while (at_ < text_.size() && is_json_space(text_[at_])) {
    ++at_;
  }
  return at_ < text_.size() ? text_[at_] : '\0';
}

std::expected<std::string_view, ReadError> JsonReader::value() {
  peek();
  const std::string_view rest = text_.substr(at_);
  auto length = measure_json_value(rest);
  if (!length) {
    // On failure the cursor moves to where the scan stopped, so the error's offset points into the
    // bad value rather than at its start.
    at_ += length.error().offset;
    return std::unexpected(error(std::move(length.error().reason)));
  }
  at_ += *length;
  return rest.substr(0, *length);
}

void JsonReader::enter() {
  // The character is not checked: read_struct steps in only after peek has shown '{' or '['.
  peek();
  ++at_;
}

std::expected<bool, ReadError> JsonReader::more(char close, bool first) {
  const char next = peek();
  if (next == close) {
    ++at_;
    return false;
  }
  // The first member needs no comma; if the text has ended instead, the member's own read reports
  // it.
  if (first) {
    return true;
  }
  if (next == ',') {
    ++at_;
    return true;
  }
  if (next == '\0') {
    return std::unexpected(error("EOF while parsing"));
  }
  return std::unexpected(error(std::string("expected `,` or `") + close + "`"));
}

std::expected<std::string, ReadError> JsonReader::key() {
  if (peek() != '"') {
    return std::unexpected(error("key must be a string"));
  }
  auto name = read_value_with<std::string>(*this, read_text);
  if (!name) {
    return name;
  }
  if (peek() != ':') {
    return std::unexpected(error("expected `:`"));
  }
  ++at_;
  return name;
}

std::expected<void, ReadError> JsonReader::finish() {
  if (peek() != '\0') {
    // Stepping over the first stray character puts the reported offset just past it: for `{} x`
    // the offset is 4.
    ++at_;
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

std::string text_position(std::string_view text, std::size_t offset) {
  const std::string_view read = text.substr(0, offset);
  const auto line = 1 + std::count(read.begin(), read.end(), '\n');
  const std::size_t line_start =
      read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::expected<bool, std::string> read_boolean(std::string_view json) {
  // value() hands over the text with no surrounding white space, so an exact match is enough.
  if (json == "true") {
    return true;
  }
  if (json == "false") {
    return false;
  }
  return std::unexpected("invalid type: " + describe_json_value(json) + ", expected a boolean");
}

std::expected<void, ReadError> read_struct(JsonReader& reader, std::string_view expecting,
                                           std::span<const StructField> fields,
                                           bool elements_allowed) {
  const char next = reader.peek();
  if (next == '[' && elements_allowed) {
    reader.enter();
    std::size_t count = 0;
    // In the array form each element is read by the field in that position; a ']' after one of two
    // elements gives "invalid length 1, expected ... with 2 elements".
    for (; count < fields.size(); ++count) {
      auto more = reader.more(']', count == 0);
      if (!more) {
        return std::unexpected(std::move(more.error()));
      }
      if (!*more) {
        return std::unexpected(reader.error("invalid length " + std::to_string(count) +
                                            ", expected " + std::string(expecting) + " with " +
                                            std::to_string(fields.size()) + " elements"));
      }
      if (auto read = fields[count].read(reader); !read) {
        return read;
      }
    }
    // Extra elements are counted so the message gives the array's real length.
    for (;; ++count) {
      // count is nonzero here unless there are no fields, so each extra element needs a comma
      // before it.
      auto more = reader.more(']', count == 0);
      if (!more) {
        return std::unexpected(std::move(more.error()));
      }
      if (!*more) {
        break;
      }
      if (auto skipped = reader.value(); !skipped) {
        return std::unexpected(std::move(skipped.error()));
      }
    }
    // For two fields and `[1,2,3]` the count reaches 3, and the offset of the error lies past the
    // ']'.
    if (count > fields.size()) {
      return std::unexpected(reader.error("invalid length " + std::to_string(count) +
                                          ", expected fewer elements in array"));
    }
    return {};
  }
  if (next != '{') {
    // The value is read to its end first, so the error's offset follows it and the message can
    // describe it.
    auto value = reader.value();
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    return std::unexpected(reader.error("invalid type: " + describe_json_value(*value) +
                                        ", expected " + std::string(expecting)));
  }
  reader.enter();
  // One flag per field, in field order, serving both the duplicate check and the missing check.
  std::vector<bool> seen(fields.size(), false);
  for (bool first = true;; first = false) {
    auto more = reader.more('}', first);
    if (!more) {
      return std::unexpected(std::move(more.error()));
    }
    if (!*more) {
      break;
    }
    auto name = reader.key();
    if (!name) {
      return std::unexpected(std::move(name.error()));
    }
    const auto field = std::ranges::find(fields, *name, &StructField::name);
    // An unknown name still has its value syntax-checked while it is passed over.
    if (field == fields.end()) {
      if (auto skipped = reader.value(); !skipped) {
        return std::unexpected(std::move(skipped.error()));
      }
      continue;
    }
    const auto index = static_cast<std::size_t>(field - fields.begin());
    if (seen[index]) {
      return std::unexpected(reader.error("duplicate field `" + *name + "`"));
    }
    seen[index] = true;
    if (auto read = field->read(reader); !read) {
      return read;
    }
  }
  // This runs only once the object has closed, so the error's offset points past its '}'.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return std::unexpected(reader.error("missing field `" + std::string(fields[i].name) + "`"));
    }
  }
  return {};
}

}  // namespace vantrel
