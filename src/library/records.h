#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/database.h"
#include "json/json_reader.h"
#include "json/record_fields.h"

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

inline constexpr std::string_view capture_record_expecting = "struct CaptureRecord";

template <>
struct RecordFields<CaptureRecord> {
  static constexpr std::string_view expecting = capture_record_expecting;
  static constexpr bool reads_arrays = true;
  static constexpr std::string_view table = "captures";
  static constexpr std::size_t created_columns = 7;
  static constexpr std::tuple fields = {
      Field{"id", &CaptureRecord::id, "TEXT PRIMARY KEY"},
      Field{"filepath", &CaptureRecord::filepath, "TEXT NOT NULL"},
      Field{"thumbnail_path", &CaptureRecord::thumbnail_path, "TEXT"},
      Field{"width", &CaptureRecord::width, "INTEGER NOT NULL"},
      Field{"height", &CaptureRecord::height, "INTEGER NOT NULL"},
      Field{"created_at", &CaptureRecord::created_at, "TEXT NOT NULL DEFAULT (datetime('now'))"},
      Field{"uploaded_media_id", &CaptureRecord::uploaded_media_id, "TEXT"},
      Field{"annotations_json", &CaptureRecord::annotations_json, "TEXT"},
  };
};

// A capture with the state of its upload: "pending" or "failed" from its queue row,
// else "synced" when it has a media id and "local" when it has none.
struct CaptureWithSync {
  CaptureRecord capture;
  std::string sync_status;
  std::optional<std::string> sync_error;
};

// Written after the capture's own fields.
template <>
struct RecordFields<CaptureWithSync> {
  static constexpr std::tuple fields = {
      Field{"sync_status", &CaptureWithSync::sync_status},
      Field{"sync_error", &CaptureWithSync::sync_error},
  };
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

template <>
struct RecordFields<PendingUpload> {
  static constexpr std::string_view table = "pending_uploads";
  static constexpr std::size_t created_columns = 7;
  static constexpr std::tuple fields = {
      Field{"id", &PendingUpload::id, "TEXT PRIMARY KEY"},
      Field{"filepath", &PendingUpload::filepath, "TEXT NOT NULL"},
      Field{"filename", &PendingUpload::filename, "TEXT NOT NULL"},
      Field{"status", &PendingUpload::status, "TEXT NOT NULL DEFAULT 'pending'"},
      Field{"attempts", &PendingUpload::attempts, "INTEGER NOT NULL DEFAULT 0"},
      Field{"last_error", &PendingUpload::last_error, "TEXT"},
      Field{"created_at", &PendingUpload::created_at, "TEXT NOT NULL DEFAULT (datetime('now'))"},
  };
};

// Compact JSON objects with every member present, in field order; none is null.
std::string to_json_text(const CaptureRecord& record);
std::string to_json_text(const CaptureWithSync& record);
std::string to_json_text(const PendingUpload& upload);

// The record of one result row of its columns in field order, or what is wrong with
// the row.
std::expected<CaptureRecord, std::string> capture_from_row(const Statement& row);
std::expected<PendingUpload, std::string> pending_upload_from_row(const Statement& row);

// A record from an object with the field names as members or from an array of the
// eight values in field order.
std::expected<CaptureRecord, ReadError> read_capture_record_value(JsonReader& reader);
// The `record` argument of `add_capture_record`.
std::expected<CaptureRecord, std::string> read_record_arg(std::string_view json);
// The `records` argument of `add_capture_records`: an array of records.
std::expected<std::vector<CaptureRecord>, std::string> read_records_arg(std::string_view json);

}  // namespace vantrel
