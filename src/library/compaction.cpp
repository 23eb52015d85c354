#include "library/compaction.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

#include "base/files.h"

namespace vantrel {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Four bytes a pixel: beyond this many the picture is no capture of a screen.
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 27;
constexpr std::size_t max_file_bytes = std::size_t{512} << 20;

std::uint32_t read_be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Whether the PNG holds nothing but 8-bit truecolour pixels, with or without alpha:
// what a round trip through RGB or RGBA rows carries over whole. The answer is the
// alpha flag.
std::optional<bool> plain_truecolour(const std::vector<std::uint8_t>& png) {
  if (png.size() < 8 + 25 || !std::equal(png_signature.begin(), png_signature.end(), png.begin())) {
    return std::nullopt;
  }
  std::optional<bool> alpha;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = read_be32(&png[at]);
    const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (length > png.size() - at - 12) {
      return std::nullopt;
    }
    if (type == "IHDR") {
      const std::uint8_t* header = &png[at + 8];
      const std::uint64_t pixels = std::uint64_t{read_be32(header)} * read_be32(header + 4);
      const std::uint8_t depth = header[8], colour = header[9], interlace = header[12];
      if (at != 8 || length != 13 || depth != 8 || (colour != 2 && colour != 6) || interlace != 0 ||
          pixels == 0 || pixels > max_pixels) {
        return std::nullopt;
      }
      alpha = colour == 6;
    } else if (type == "IEND") {
      return alpha;
    } else if (type != "IDAT" || !alpha) {
      return std::nullopt;
    }
    at += std::size_t{length} + 12;
  }
  return std::nullopt;
}

std::expected<FileIdentity, std::string> identity_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(std::string("not a regular file"));
  }
  return FileIdentity{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                      std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::expected<std::vector<std::uint8_t>, std::string> reencode(const std::vector<std::uint8_t>& png,
                                                               bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return std::unexpected(std::string(image.message));
  }
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected(std::string(image.message));
  }

  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  // The source said nothing of its colour space, and neither does its new encoding.
  out.flags = PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&out, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    return std::unexpected(std::string(out.message));
  }
  std::vector<std::uint8_t> encoded(size);
  if (!png_image_write_to_memory(&out, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return std::unexpected(std::string(out.message));
  }
  encoded.resize(size);
  return encoded;
}

}  // namespace

std::unique_lock<std::mutex> lock_capture_files() {
  static std::mutex files;
  return std::unique_lock(files);
}

std::expected<std::optional<CompactedCapture>, std::string> compact_capture_png(
    const std::filesystem::path& path) {
  auto source = identity_of(path);
  if (!source) {
    return std::unexpected("Failed to compact capture: " + source.error());
  }
  auto png = read_regular_file_bytes(path, max_file_bytes);
  if (!png) {
    return std::unexpected("Failed to compact capture: " + png.error());
  }
  const std::optional<bool> alpha = plain_truecolour(*png);
  if (!alpha) {
    return std::nullopt;
  }
  auto encoded = reencode(*png, *alpha);
  if (!encoded) {
    return std::unexpected("Failed to compact capture: " + encoded.error());
  }
  if (encoded->size() >= png->size()) {
    return std::nullopt;
  }
  return CompactedCapture{*source, std::move(*encoded)};
}

std::expected<bool, std::string> replace_with_compacted(const std::filesystem::path& path,
                                                        const CompactedCapture& compacted) {
  const auto lock = lock_capture_files();
  auto now = identity_of(path);
  if (!now || *now != compacted.source) {
    return false;
  }
  if (auto written = replace_file(path, as_chars(compacted.png), {.through_links = false});
      !written) {
    return std::unexpected("Failed to compact capture: " + written.error());
  }
  return true;
}

CaptureCompactor::CaptureCompactor(std::chrono::milliseconds delay)
    : delay_(delay), thread_([this] { run(); }) {}

CaptureCompactor::~CaptureCompactor() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CaptureCompactor::compact_later(std::filesystem::path path) {
  {
    std::lock_guard guard(mutex_);
    jobs_.push_back({std::move(path), std::chrono::steady_clock::now() + delay_});
  }
  changed_.notify_all();
}

void CaptureCompactor::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (jobs_.empty() && !busy_); });
}

void CaptureCompactor::run() {
  // Below the program's other threads: this work is never what anyone waits for.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) {
      return;
    }
    const auto due = jobs_.front().due;
    if (changed_.wait_until(lock, due, [this] { return stopping_; })) {
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    // A file that cannot be compacted keeps its first encoding, which is whole.
    if (auto compacted = compact_capture_png(job.path); compacted && *compacted) {
      (void)replace_with_compacted(job.path, **compacted);
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vantrel
