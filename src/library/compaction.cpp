#include "library/compaction.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>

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
  const auto nanoseconds = [](const timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
  };
  return FileIdentity{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                      nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

struct PngWriter {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto& out = static_cast<PngWriter*>(png_get_io_ptr(png))->bytes;
  out.insert(out.end(), data, data + length);
}

void on_write_error(png_structp png, png_const_charp message) {
  static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// One way of encoding: which row filters libpng may choose from, and zlib's effort.
struct Encoding {
  int filters;
  int level;
  int strategy;
};

// The few that between them find about the smallest file optipng -o2 finds, at a
// small part of its CPU: zlib's default with libpng's adaptive filters, as the usual
// picture tools write; unfiltered rows at zlib's best, which keeps the repeats of a
// screen of text and flat colour long; and Huffman codes alone after adaptive
// filters, which is what a photograph's filtered rows compress to anyway.
constexpr Encoding encodings[] = {
    {PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY},
    {PNG_FILTER_NONE, Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY},
    {PNG_ALL_FILTERS, Z_BEST_SPEED, Z_HUFFMAN_ONLY},
};

std::expected<std::vector<std::uint8_t>, std::string> write_png(
    std::uint32_t width, std::uint32_t height, bool alpha, const std::vector<std::uint8_t>& pixels,
    const Encoding& encoding) {
  PngWriter writer;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_write_error, nullptr);
  if (!png) {
    return std::unexpected(std::string("out of memory"));
  }
  png_infop info = png_create_info_struct(png);
  const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3);
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &writer, on_write, nullptr);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.filters);
    png_set_compression_level(png, encoding.level);
    png_set_compression_strategy(png, encoding.strategy);
    png_write_info(png, info);
    for (std::uint32_t row = 0; row < height; ++row) {
      png_write_row(png, pixels.data() + row * stride);
    }
    png_write_end(png, info);
  } else if (writer.error.empty()) {
    writer.error = "out of memory";
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!writer.error.empty()) {
    return std::unexpected(writer.error);
  }
  return std::move(writer.bytes);
}

// Drops the alpha of RGBA pixels in place when every one is opaque: a capture of the
// screen always is, and its fourth channel would only cost bytes.
bool drop_opaque_alpha(std::vector<std::uint8_t>& pixels) {
  for (std::size_t at = 3; at < pixels.size(); at += 4) {
    if (pixels[at] != 255) {
      return false;
    }
  }
  std::size_t to = 0;
  for (std::size_t from = 0; from < pixels.size(); from += 4) {
    pixels[to++] = pixels[from];
    pixels[to++] = pixels[from + 1];
    pixels[to++] = pixels[from + 2];
  }
  pixels.resize(to);
  return true;
}

// The smallest of the encodings of the picture's pixels, as RGB when it holds no
// translucent pixel.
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
  const bool keeps_alpha = alpha && !drop_opaque_alpha(pixels);
  std::vector<std::uint8_t> smallest;
  for (const Encoding& encoding : encodings) {
    auto encoded = write_png(image.width, image.height, keeps_alpha, pixels, encoding);
    if (!encoded) {
      return encoded;
    }
    if (smallest.empty() || encoded->size() < smallest.size()) {
      smallest = std::move(*encoded);
    }
  }
  return smallest;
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

std::expected<StagedReplacement, std::string> stage_compacted(const std::filesystem::path& path,
                                                              const CompactedCapture& compacted) {
  auto staged = stage_replacement(path, as_chars(compacted.png), {.through_links = false});
  if (!staged) {
    return std::unexpected("Failed to compact capture: " + staged.error());
  }
  return std::move(*staged);
}

std::expected<bool, std::string> swap_in_compacted(const std::filesystem::path& path,
                                                   const FileIdentity& source,
                                                   StagedReplacement staged,
                                                   const std::function<void()>& before_swap) {
  const auto lock = lock_capture_files();
  auto now = identity_of(path);
  if (!now || *now != source) {
    return false;
  }
  if (before_swap) {
    before_swap();
  }
  if (auto swapped = staged.commit(); !swapped) {
    return std::unexpected("Failed to compact capture: " + swapped.error());
  }
  return true;
}

std::expected<bool, std::string> replace_with_compacted(const std::filesystem::path& path,
                                                        const CompactedCapture& compacted) {
  auto staged = stage_compacted(path, compacted);
  if (!staged) {
    return std::unexpected(staged.error());
  }
  return swap_in_compacted(path, compacted.source, std::move(*staged));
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
