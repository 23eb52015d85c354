#include "capture/png/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace vantrel {
namespace {

// ---- Filtering: one row at a time, against the unfiltered row above it.

// Branch-free, so the row loop stays tight.
inline std::uint8_t paeth_predictor(int left, int above, int upper_left) {
  const int to_left = std::abs(above - upper_left);
  const int to_above = std::abs(left - upper_left);
  const int to_upper_left = std::abs(left + above - 2 * upper_left);
  const int left_or_above = to_above < to_left ? above : left;
  const int nearer = std::min(to_left, to_above);
  return static_cast<std::uint8_t>(to_upper_left < nearer ? upper_left : left_or_above);
}

// Writes the filter type byte and the filtered row into `out` (1 + row bytes).
// The first pixel has nothing to its left; the first row nothing above it.
void apply_filter(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                  std::uint8_t* out) {
  constexpr std::size_t bpp = 4;
  if (above == nullptr) {
    // With zeros above, Up predicts zero and Paeth the left neighbour: that is
    // None and Sub, written as such.
    if (type == 2)
      type = 0;
    else if (type == 4)
      type = 1;
  }
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* filtered = out + 1;
  const std::size_t head = std::min(bpp, size);
  switch (type) {
    case 0:
      std::memcpy(filtered, row, size);
      return;
    case 1:
      std::memcpy(filtered, row, head);
      for (std::size_t i = bpp; i < size; ++i)
        filtered[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < size; ++i)
        filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < head; ++i)
        filtered[i] = static_cast<std::uint8_t>(row[i] - (above != nullptr ? above[i] / 2 : 0));
      for (std::size_t i = bpp; i < size; ++i) {
        const int up = above != nullptr ? above[i] : 0;
        filtered[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + up) / 2);
      }
      return;
    default:
      for (std::size_t i = 0; i < head; ++i)
        filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      for (std::size_t i = bpp; i < size; ++i)
        filtered[i] = static_cast<std::uint8_t>(
            row[i] - paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
      return;
  }
}

// libpng's heuristic for choosing per row: the smallest sum of the filtered bytes
// read as signed values.
void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                std::size_t size, std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
  switch (filter) {
    case PngFilter::none:
      out[0] = 0;
      std::memcpy(out + 1, row, size);
      return;
    case PngFilter::sub:
      return apply_filter(1, row, above, size, out);
    case PngFilter::up:
      return apply_filter(2, row, above, size, out);
    case PngFilter::average:
      return apply_filter(3, row, above, size, out);
    case PngFilter::paeth:
      return apply_filter(4, row, above, size, out);
    case PngFilter::adaptive:
      break;
  }
  scratch.resize(size + 1);
  std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
  for (int type = 0; type <= 4; ++type) {
    apply_filter(type, row, above, size, scratch.data());
    std::uint64_t cost = 0;
    for (std::size_t i = 1; i <= size; ++i)
      cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(scratch[i])));
    if (cost < best_cost) {
      best_cost = cost;
      std::memcpy(out, scratch.data(), size + 1);
    }
  }
}

// ---- Compression: the image is cut into bands of rows, each deflated on a thread
// of its own into a piece of one zlib stream, the way pigz splits a file. Each band
// is primed with the 32 KiB of filtered data before it, so the split costs next to
// nothing in size. Threads live only inside one call and share nothing.

constexpr std::size_t window_size = 32768;

struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  bool last = false;
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;  // of the band's filtered bytes
  std::uint64_t filtered_bytes = 0;
  std::string error;
};

class BandCompressor {
 public:
  BandCompressor(const RgbaImage& image, const PngSettings& settings)
      : image_(image), settings_(settings), row_size_(std::size_t{image.width} * 4) {}

  void compress(Band& band) const {
    z_stream stream{};
    if (deflateInit2(&stream, settings_.level, Z_DEFLATED, -15, 8,
                     settings_.run_length_only ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
      band.error = "zlib cannot start";
      return;
    }
    std::vector<std::uint8_t> line(row_size_ + 1);
    std::vector<std::uint8_t> scratch;
    prime(stream, band, line, scratch);
    band.deflated.resize(band.rows * (row_size_ + 1) / 8 + 65536);
    std::size_t produced = 0;
    for (std::uint32_t i = 0; i < band.rows && band.error.empty(); ++i) {
      filter(band.first_row + i, line.data(), scratch);
      band.adler = adler32(band.adler, line.data(), static_cast<uInt>(line.size()));
      band.filtered_bytes += line.size();
      const bool band_end = i + 1 == band.rows;
      const int flush = !band_end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
      stream.next_in = line.data();
      stream.avail_in = static_cast<uInt>(line.size());
      do {
        if (band.deflated.size() - produced < 65536)
          band.deflated.resize(band.deflated.size() * 2);
        stream.next_out = band.deflated.data() + produced;
        stream.avail_out = static_cast<uInt>(band.deflated.size() - produced);
        if (deflate(&stream, flush) == Z_STREAM_ERROR)
          band.error = "zlib stream error";
        produced = band.deflated.size() - stream.avail_out;
      } while (band.error.empty() && (stream.avail_out == 0 || stream.avail_in > 0));
    }
    deflateEnd(&stream);
    band.deflated.resize(produced);
  }

 private:
  void filter(std::uint32_t row, std::uint8_t* out, std::vector<std::uint8_t>& scratch) const {
    const std::uint8_t* pixels = image_.pixels.data() + std::size_t{row} * row_size_;
    const std::uint8_t* above = row > 0 ? pixels - row_size_ : nullptr;
    filter_row(settings_.filter, pixels, above, row_size_, out, scratch);
  }

  // Gives the band the window the previous band's compressor ended with.
  void prime(z_stream& stream, const Band& band, std::vector<std::uint8_t>& line,
             std::vector<std::uint8_t>& scratch) const {
    if (band.first_row == 0)
      return;
    const std::size_t line_size = row_size_ + 1;
    const std::uint32_t rows_back = static_cast<std::uint32_t>(
        std::min<std::size_t>(band.first_row, (window_size + line_size - 1) / line_size));
    std::vector<std::uint8_t> before(rows_back * line_size);
    for (std::uint32_t i = 0; i < rows_back; ++i) {
      filter(band.first_row - rows_back + i, line.data(), scratch);
      std::memcpy(before.data() + i * line_size, line.data(), line_size);
    }
    const std::size_t length = std::min(before.size(), window_size);
    deflateSetDictionary(&stream, before.data() + before.size() - length,
                         static_cast<uInt>(length));
  }

  const RgbaImage& image_;
  const PngSettings& settings_;
  std::size_t row_size_;
};

std::vector<Band> cut_into_bands(const RgbaImage& image) {
  // About a megabyte of pixels a band keeps thread start-up and the per-band
  // flush negligible; small crops stay on the calling thread.
  const std::uint64_t raw = std::uint64_t{image.width} * image.height * 4;
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t count =
      std::clamp<std::uint64_t>(raw >> 20, 1, std::min<std::uint64_t>({cores, 16, image.height}));
  std::vector<Band> bands(count);
  std::uint32_t row = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    bands[i].first_row = row;
    bands[i].rows = static_cast<std::uint32_t>(image.height * (i + 1) / count) - row;
    row += bands[i].rows;
  }
  bands.back().last = true;
  return bands;
}

std::expected<std::vector<std::uint8_t>, std::string> zlib_stream(const RgbaImage& image,
                                                                  const PngSettings& settings) {
  std::vector<Band> bands = cut_into_bands(image);
  const BandCompressor compressor(image, settings);
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < bands.size(); ++i)
      workers.emplace_back([&compressor, &band = bands[i]] { compressor.compress(band); });
    compressor.compress(bands[0]);
  }
  std::size_t total = 2 + 4;
  for (const Band& band : bands) {
    if (!band.error.empty())
      return std::unexpected(band.error);
    total += band.deflated.size();
  }
  // CMF: deflate with a 32 KiB window; FLG: the level class, then the check bits.
  const int level_class = settings.level <= 1   ? 0
                          : settings.level <= 5 ? 1
                          : settings.level == 6 ? 2
                                                : 3;
  const int flags = level_class << 6;
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0x78);
  out.push_back(static_cast<std::uint8_t>(flags + 31 - (0x78 * 256 + flags) % 31));
  uLong adler = 1;
  for (const Band& band : bands) {
    out.insert(out.end(), band.deflated.begin(), band.deflated.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_bytes));
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

// ---- The file: libpng writes the signature, the header and the chunks.

struct WriteTarget {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void append_output(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  target->out->insert(target->out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng reports errors by calling this and never returning; the jump lands in
// `write_chunks`, whose frame holds only trivially destructible locals.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
  target->error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

bool write_chunks(png_structp png, png_infop info, const RgbaImage& image,
                  const std::vector<std::uint8_t>& compressed) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  constexpr std::size_t chunk_size = std::size_t{1} << 20;
  for (std::size_t at = 0; at < compressed.size(); at += chunk_size) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), compressed.data() + at,
                    std::min(chunk_size, compressed.size() - at));
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

// Level 1 with the Paeth filter on every row, chosen with bench/capture_bench.sh on
// a 4K screen of windows with text and on a photo-like one (8 threads):
//   text and UI: 23 ms, 1.24x scrot's file; libpng's default (level 6, adaptive)
//     39 ms, 0.86x; level 4 29 ms, 0.97x; NONE and UP are a little faster and
//     smaller here, SUB 11% larger, Z_RLE twice the size;
//   photo-like: 86 ms, 1.28x; NONE doubles the file, SUB and UP are 11-17%
//     larger, levels 3 and 4 take twice as long for 9% less, libpng's default 731 ms.
// Paeth is the one filter that does well on both, and the capture is what the
// user waits on, so the fastest level that keeps text within a quarter of
// scrot's file size wins.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image,
                                                                 const PngSettings& settings) {
  if (image.width == 0 || image.height == 0) {
    return std::unexpected("image is empty (" + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + ")");
  }
  const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
  if (pixel_count > std::numeric_limits<std::size_t>::max() / 4 ||
      image.pixels.size() != pixel_count * 4) {
    return std::unexpected("pixel buffer does not match " + std::to_string(image.width) + "x" +
                           std::to_string(image.height));
  }
  if (settings.level < 0 || settings.level > 9)
    return std::unexpected("compression level " + std::to_string(settings.level) + " is not 0-9");

  auto compressed = zlib_stream(image, settings);
  if (!compressed)
    return std::unexpected(compressed.error());

  std::vector<std::uint8_t> out;
  out.reserve(compressed->size() + compressed->size() / 1000 + 1024);
  WriteTarget target{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_png_error, on_png_warning);
  if (png == nullptr)
    return std::unexpected("cannot create the encoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("cannot create the encoder");
  }
  png_set_write_fn(png, &target, append_output, flush_nothing);
  const bool written = write_chunks(png, info, image, *compressed);
  png_destroy_write_struct(&png, &info);
  if (!written)
    return std::unexpected(target.error);
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_capture_png(const RgbaImage& image) {
  auto png = encode_png(image);
  if (!png)
    return std::unexpected("PNG encode failed: " + png.error());
  return png;
}

RgbaImage crop_image(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height) {
  RgbaImage crop{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  const std::size_t source_stride = std::size_t{image.width} * 4;
  const std::size_t crop_stride = std::size_t{width} * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(crop.pixels.data() + row * crop_stride,
                image.pixels.data() + (y + row) * source_stride + std::size_t{x} * 4, crop_stride);
  }
  return crop;
}

}  // namespace vantrel
