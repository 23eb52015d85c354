#include "library/records.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json capture_json(const CaptureRecord& record) {
  return Json{{"id", record.id},
              {"filepath", record.filepath},
              {"thumbnail_path", optional_json(record.thumbnail_path)},
              {"width", record.width},
              {"height", record.height},
              {"created_at", record.created_at},
              {"uploaded_media_id", optional_json(record.uploaded_media_id)},
              {"annotations_json", optional_json(record.annotations_json)}};
}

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

// Reads the columns of one row in order. The first column that does not fit its
// field fails the row, naming the column; later reads then only give empty values.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  const std::optional<std::string>& failure() const { return failure_; }

  std::string text() {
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

  std::optional<std::string> optional_text() {
    if (row_.column_type(next_) == Statement::Type::null) {
      ++next_;
      return std::nullopt;
    }
    return text();
  }

  std::uint32_t u32() {
    const int column = next_++;
    const auto type = row_.column_type(column);
    if (type != Statement::Type::integer) {
      fail(column, std::string("expected an integer, found ") + type_name(type));
      return 0;
    }
    const std::int64_t value = row_.column_integer(column);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      fail(column, "integer " + std::to_string(value) + " is outside 0 to 4294967295");
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }

 private:
  void fail(int column, const std::string& problem) {
    if (!failure_) {
      failure_ = "column " + std::to_string(column) + " (" + std::string(row_.column_name(column)) +
                 "): " + problem;
    }
  }

  const Statement& row_;
  int next_ = 0;
  std::optional<std::string> failure_;
};

template <typename T, typename Member>
StructField field(std::string_view name, bool required, T& record, Member member,
                  ArgumentReader<std::remove_reference_t<decltype(record.*member)>> read) {
  return StructField{name, required,
                     [&record, member, read](JsonReader& reader) -> std::expected<void, ReadError> {
                       auto value = read_value_with(reader, read);
                       if (!value) {
                         return std::unexpected(std::move(value.error()));
                       }
                       record.*member = std::move(*value);
                       return {};
                     }};
}

}  // namespace

std::string to_json_text(const CaptureRecord& record) {
  return compact_json(capture_json(record));
}

std::string to_json_text(const CaptureWithSync& record) {
  Json json = capture_json(record.capture);
  json["sync_status"] = record.sync_status;
  json["sync_error"] = optional_json(record.sync_error);
  return compact_json(json);
}

std::string to_json_text(const PendingUpload& upload) {
  return compact_json(Json{{"id", upload.id},
                           {"filepath", upload.filepath},
                           {"filename", upload.filename},
                           {"status", upload.status},
                           {"attempts", upload.attempts},
                           {"last_error", optional_json(upload.last_error)},
                           {"created_at", upload.created_at}});
}

std::expected<CaptureRecord, std::string> capture_from_row(const Statement& row) {
  RowReader columns(row);
  CaptureRecord record;
  record.id = columns.text();
  record.filepath = columns.text();
  record.thumbnail_path = columns.optional_text();
  record.width = columns.u32();
  record.height = columns.u32();
  record.created_at = columns.text();
  record.uploaded_media_id = columns.optional_text();
  record.annotations_json = columns.optional_text();
  if (columns.failure()) {
    return std::unexpected(*columns.failure());
  }
  return record;
}

std::expected<PendingUpload, std::string> pending_upload_from_row(const Statement& row) {
  RowReader columns(row);
  PendingUpload upload;
  upload.id = columns.text();
  upload.filepath = columns.text();
  upload.filename = columns.text();
  upload.status = columns.text();
  upload.attempts = columns.u32();
  upload.last_error = columns.optional_text();
  upload.created_at = columns.text();
  if (columns.failure()) {
    return std::unexpected(*columns.failure());
  }
  return upload;
}

std::expected<CaptureRecord, ReadError> read_capture_record_value(JsonReader& reader) {
  CaptureRecord record;
  const std::array fields = {
      field("id", true, record, &CaptureRecord::id, read_text),
      field("filepath", true, record, &CaptureRecord::filepath, read_text),
      field("thumbnail_path", false, record, &CaptureRecord::thumbnail_path, read_optional_text),
      field("width", true, record, &CaptureRecord::width, read_u32),
      field("height", true, record, &CaptureRecord::height, read_u32),
      field("created_at", true, record, &CaptureRecord::created_at, read_text),
      field("uploaded_media_id", false, record, &CaptureRecord::uploaded_media_id,
            read_optional_text),
      field("annotations_json", false, record, &CaptureRecord::annotations_json,
            read_optional_text),
  };
  if (auto read = read_struct(reader, capture_record_expecting, fields, true); !read) {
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

}  // namespace vantrel
