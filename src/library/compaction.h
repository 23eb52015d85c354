#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"

// The capture road encodes for speed, as the user waits on it; the library keeps
// every capture, so the file it keeps is encoded again, later and off the main
// thread, in the smallest of a few ways of filtering and compressing it, as RGB when
// every pixel is opaque, and put in place of the fast one in one step.
namespace vantrel {

// Held by every change to a capture file of the library: a replacement, a deletion
// and the compacted file's swap, so none of them lands between another's check and
// its change.
std::unique_lock<std::mutex> lock_capture_files();

// Which file a path named when it was read: a file written again since, or deleted,
// is another (or none). The change time is there because a writer can set the
// modification time back, never the change time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file's smaller encoding, with the identity of the file it was made from.
// Nothing when the file is no smaller that way, or is not a plain 8-bit RGB or RGBA
// PNG without further chunks (whatever else it holds could not be carried over).
struct CompactedCapture {
  FileIdentity source;
  std::vector<std::uint8_t> png;
};
std::expected<std::optional<CompactedCapture>, std::string> compact_capture_png(
    const std::filesystem::path& path);

// The compacted encoding written and flushed to the disk beside the file, not yet in
// its place: the slow half of putting it there.
std::expected<StagedReplacement, std::string> stage_compacted(const std::filesystem::path& path,
                                                              const CompactedCapture& compacted);

// Puts a staged encoding in place, unless the file is no longer the one it was made
// from (replaced, written over or deleted since it was read): true when it was put
// there, else the staged copy is dropped. The look and the swap are one step under the
// lock of the capture files; `before_swap` runs between them, the file found unchanged
// and the lock held (where tests race a Save).
std::expected<bool, std::string> swap_in_compacted(const std::filesystem::path& path,
                                                   const FileIdentity& source,
                                                   StagedReplacement staged,
                                                   const std::function<void()>& before_swap = {});

// Both steps, one after the other.
std::expected<bool, std::string> replace_with_compacted(const std::filesystem::path& path,
                                                        const CompactedCapture& compacted);

// One thread that compacts the files it is given, each once `delay` has passed since
// it came, so the work never competes with the editor opening on the capture. Files
// still waiting when it is destroyed stay as they are; a running one is finished.
class CaptureCompactor {
 public:
  explicit CaptureCompactor(std::chrono::milliseconds delay = std::chrono::seconds(2));
  ~CaptureCompactor();
  CaptureCompactor(const CaptureCompactor&) = delete;
  CaptureCompactor& operator=(const CaptureCompactor&) = delete;

  void compact_later(std::filesystem::path path);
  // Blocks until every file given so far has been dealt with (for tests and benches).
  void wait_idle();

 private:
  struct Job {
    std::filesystem::path path;
    std::chrono::steady_clock::time_point due;
  };
  void run();

  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vantrel
