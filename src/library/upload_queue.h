#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "commands/dispatcher.h"
#include "library/records.h"

// The upload queue: the `pending_uploads` table of captures.db, which the pages' sync
// loop works through, and the plain file reader it uploads from.
namespace vantrel {

// Queues the capture afresh: "pending", no tries, no error, at the end of the queue.
std::expected<void, std::string> queue_upload(std::string_view id, std::string_view filepath,
                                              std::string_view filename);
std::expected<void, std::string> mark_upload_done(std::string_view id);
std::expected<void, std::string> mark_upload_failed(std::string_view id, std::string_view error);
// Every queued row, oldest first.
std::expected<std::vector<PendingUpload>, std::string> get_pending_uploads();

// The largest file `read_file_bytes` reads, the clipboard's bound on a decoded
// picture: its bytes travel to the page whole.
inline constexpr std::size_t max_file_bytes = std::size_t{512} << 20;

// The whole content of a regular file at the path as given, up to `max_file_bytes`.
std::expected<Bytes, std::string> read_file_bytes(std::string_view filepath);

// What the pages may read: only a file that a record of the library holds (a capture,
// or a file the user imported), never one a page merely names.
std::expected<void, std::string> check_library_file(std::string_view filepath);

std::vector<Command> upload_queue_commands();

}  // namespace vantrel
