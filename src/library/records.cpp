/*
 * Converts the library's records to compact JSON, builds them from database rows through the
 * shared row reader, and reads captures from JSON command arguments. One record is read from an
 * object or an array of values; the records argument must be an array, and its first bad element
 * fails the whole call with that element's message.
 */
#include "library/records.h"

#include "json/json_scan.h"
#include "json/json_text.h"
#include "json/record_json.h"
#include "library/record_rows.h"

namespace vantrel {

std::string to_json_text(const CaptureRecord& record) {
  return compact_json(record_json(record));
}

std::string to_json_text(const CaptureWithSync& record) {
  // The sync fields are added after the capture's own members, so they come last in the object.
  nlohmann::ordered_json json = record_json(record.capture);
  append_fields(json, record);
  return compact_json(json);
}

std::string to_json_text(const PendingUpload& upload) {
  return compact_json(record_json(upload));
}

std::expected<CaptureRecord, std::string> capture_from_row(const Statement& row) {
  return record_from_row<CaptureRecord>(row);
}

std::expected<PendingUpload, std::string> pending_upload_from_row(const Statement& row) {
  return record_from_row<PendingUpload>(row);
}

std::expected<CaptureRecord, ReadError> read_capture_record_value(JsonReader& reader) {
  CaptureRecord record;
  if (auto read = read_record(reader, record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

std::expected<CaptureRecord, std::string> read_record_arg(std::string_view json) {
  JsonReader reader(json);
  auto record = read_capture_record_value(reader);
  if (!record) {
    return std::unexpected(std::move(record.error().message));
  }
  return std::move(*record);
}

std::expected<std::vector<CaptureRecord>, std::string> read_records_arg(std::string_view json) {
  JsonReader reader(json);
  // Anything but an array is still read as one value, so the error can describe what was given, or
  // give the reader's own error when the text is not valid JSON.
  if (reader.peek() != '[') {
    auto value = reader.value();
    if (!value) {
      return std::unexpected(std::move(value.error().message));
    }
    return std::unexpected("invalid type: " + describe_json_value(*value) +
                           ", expected a sequence");
  }
  reader.enter();
  std::vector<CaptureRecord> records;
  for (bool first = true;; first = false) {
    // The loop ends at the closing bracket, so an empty array gives an empty list; a failing
    // element drops the records already read.
    auto more = reader.more(']', first);
    if (!more) {
      return std::unexpected(std::move(more.error().message));
    }
    if (!*more) {
      return records;
    }
    auto record = read_capture_record_value(reader);
    if (!record) {
      return std::unexpected(std::move(record.error().message));
    }
    records.push_back(std::move(*record));
  }
}

}  // namespace vantrel
