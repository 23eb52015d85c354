#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "library/records.h"

// The capture library: the `captures` table of captures.db and the capture files in
// the captures folder. Every operation opens one connection and closes it.
namespace vantrel {

std::expected<std::optional<CaptureRecord>, std::string> get_capture(std::string_view id);
// Whether a record names the file at `filepath`, its text exactly as given.
std::expected<bool, std::string> holds_file(std::string_view filepath);
// Newest first by the time `created_at` denotes, at most `limit` (20 when none).
std::expected<std::vector<CaptureRecord>, std::string> get_recent_captures(
    std::optional<std::uint32_t> limit);
// Why no record may hold the path at all (a NUL in it, longer than the system
// opens), or none when one may.
std::optional<std::string> record_path_refusal(std::string_view filepath);
// A record whose path holds U+FFFD and names no file is refused: it is a name that
// was not valid UTF-8, rewritten on its way here, and would point at nothing.
std::expected<void, std::string> add_capture_record(const CaptureRecord& record);
// Adds the records in one transaction, each as `add_capture_record` would, and
// gives each record's outcome in order: none when it was added, else why not. The
// error is for the whole, when the transaction cannot begin or end; then none was
// added.
std::expected<std::vector<std::optional<std::string>>, std::string> add_capture_records(
    const std::vector<CaptureRecord>& records);
// Replaces the file's image when bytes are given, which only a record's own capture
// file in the captures folder takes (any other record is refused, nothing written);
// the annotation list and the media id change only when given, so neither is ever
// cleared.
std::expected<CaptureRecord, std::string> update_capture(
    std::string_view id, const std::optional<Bytes>& png_bytes,
    const std::optional<std::string>& annotations_json,
    const std::optional<std::string>& uploaded_media_id);
// Removes the row, its upload-queue row and, when it is the record's own capture file
// in the captures folder, its image.
std::expected<void, std::string> delete_capture_record(std::string_view id);
std::expected<CaptureRecord, std::string> create_capture_from_bytes(
    const Bytes& png_bytes, std::uint32_t width, std::uint32_t height,
    const std::optional<std::string>& annotations_json);
std::expected<std::vector<CaptureWithSync>, std::string> get_captures_with_sync(
    std::optional<std::uint32_t> limit);
// How many captures the library holds.
std::expected<std::uint64_t, std::string> count_captures();
// The captures whose file name (the last part of `filepath` after its final slash or
// backslash) contains `query` regardless of letter case, in the order of
// `get_captures_with_sync`, at most `limit` (20 when none). An empty query matches
// every capture.
std::expected<std::vector<CaptureWithSync>, std::string> search_captures(
    std::string_view query, std::optional<std::uint32_t> limit);

std::vector<Command> history_commands();

}  // namespace vantrel
