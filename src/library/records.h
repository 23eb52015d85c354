#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/database.h"
#include "json/json_reader.h"

// The library's records as they cross the page boundary and leave the database.
namespace vantrel {

struct CaptureRecord {
  std::string id;
  std::string filepath;
  std::optional<std::string> thumbnail_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string created_at;
  std::optional<std::string> uploaded_media_id;
  std::optional<std::string> annotations_json;

  bool operator==(const CaptureRecord&) const = default;
};

// A capture with the state of its upload: "pending" or "failed" from its queue row,
// else "synced" when it has a media id and "local" when it has none.
struct CaptureWithSync {
  CaptureRecord capture;
  std::string sync_status;
  std::optional<std::string> sync_error;
};

struct PendingUpload {
  std::string id;
  std::string filepath;
  std::string filename;
  std::string status;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  std::string created_at;
};

// Compact JSON objects with every member present, in field order; none is null.
std::string to_json_text(const CaptureRecord& record);
std::string to_json_text(const CaptureWithSync& record);
std::string to_json_text(const PendingUpload& upload);

// The record of one result row of "id, filepath, thumbnail_path, width, height,
// created_at, uploaded_media_id, annotations_json", or what is wrong with the row.
std::expected<CaptureRecord, std::string> capture_from_row(const Statement& row);
// The queue entry of one row of "id, filepath, filename, status, attempts,
// last_error, created_at".
std::expected<PendingUpload, std::string> pending_upload_from_row(const Statement& row);

inline constexpr std::string_view capture_record_expecting = "struct CaptureRecord";

// A record from an object with the field names as members or from an array of the
// eight values in field order.
std::expected<CaptureRecord, ReadError> read_capture_record_value(JsonReader& reader);
// The `record` argument of `add_capture_record`.
std::expected<CaptureRecord, std::string> read_record_arg(std::string_view json);

}  // namespace vantrel
