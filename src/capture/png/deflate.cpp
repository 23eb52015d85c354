/*
 * Turns an RGBA image into a zlib stream made of pieces. cut_into_bands splits the rows into
 * bands, and one shared BandCompressor deflates each band on its own jthread, with band 0 on the
 * calling thread. deflate_image then lines up the zlib header, each band's raw deflate output and
 * an Adler-32 combined from the per-band checksums. Every band after the first is primed with the
 * filtered rows before it as a preset dictionary, so matches can reach across the cut. Each band
 * but the last ends in a sync flush, and the last ends the stream with Z_FINISH.
 */
#include "capture/png/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>

#include "capture/png/filters.h"

namespace vantrel {
namespace {

// The largest deflate window, the one windowBits 15 selects; dictionary bytes beyond it could
// never be referenced.
constexpr std::size_t window_size = 32768;

// One run of rows and what compressing it produced; only its own thread writes it, and it is read
// only after every thread has joined.
struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  // Only the final band finishes the deflate stream.
  bool last = false;
  // Sized once for the worst case and left uninitialised: only the pages deflate
  // writes are ever touched, and it never grows and copies mid-band.
  std::unique_ptr<std::uint8_t[]> deflated;
  // How many bytes of `deflated` hold output.
  std::size_t deflated_size = 0;
  // Starts at 1, Adler-32's initial value, so that adler32_combine can chain the bands.
  uLong adler = 1;  // of the band's filtered bytes
  // The length the band's checksum covers, rows times (row size + 1), which adler32_combine needs
  // as the second length.
  std::uint64_t filtered_bytes = 0;
  // Empty means success; compress stops feeding rows at the first failure.
  std::string error;
};

// Holds only references and a size, and compress keeps all zlib state on its own stack, so one
// const instance serves every thread at once; the image and settings must outlive deflate_image.
class BandCompressor {
 public:
  // Row size in bytes computed in size_t: a width of 3840 gives 15360.
  BandCompressor(const RgbaImage& image, const PngSettings& settings)
      : image_(image), settings_(settings), row_size_(std::size_t{image.width} * 4) {}

  void compress(Band& band) const {
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
    z_stream stream{};
    // Negative windowBits gives raw deflate with no header or trailer, because deflate_image
    // writes those once around all the bands.
    if (deflateInit2(&stream, settings_.level, Z_DEFLATED, -15, 8,
                     settings_.run_length_only ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
      band.error = "zlib cannot start";
      return;
    }
    // One filtered row: the filter type byte and the row's bytes, reused for every row.
    std::vector<std::uint8_t> line(row_size_ + 1);
    std::vector<std::uint8_t> scratch;
    // The dictionary must be set after init and before the first deflate call.
    prime(stream, band, line, scratch);
    // Each band's end is a sync flush or the finish: a few bytes beyond the bound.
    const std::size_t capacity = deflateBound(&stream, band.rows * (row_size_ + 1)) + 64;
    band.deflated.reset(new std::uint8_t[capacity]);
    stream.next_out = band.deflated.get();
    stream.avail_out = static_cast<uInt>(capacity);
    // The rows must be fed in order; the loop ends early once an error is recorded.
    for (std::uint32_t i = 0; i < band.rows && band.error.empty(); ++i) {
      filter(band.first_row + i, line.data(), scratch);
      // The checksum runs over the filtered bytes exactly as deflate receives them, since that is
      // the data the zlib trailer checks.
      band.adler = adler32(band.adler, line.data(), static_cast<uInt>(line.size()));
      band.filtered_bytes += line.size();
      const bool band_end = i + 1 == band.rows;
      // Within a band no flush; at its end a sync flush leaves byte-aligned output without a final
      // block, except in the last band, which finishes. With three bands, bands 0 and 1 sync and
      // band 2 finishes.
      const int flush = !band_end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
      stream.next_in = line.data();
      stream.avail_in = static_cast<uInt>(line.size());
      const int status = deflate(&stream, flush);
      // Input left over means the output buffer filled up; the last band must also reach
      // Z_STREAM_END.
      if (status == Z_STREAM_ERROR || stream.avail_in > 0 ||
          (band_end && band.last && status != Z_STREAM_END)) {
        band.error = "zlib stream error";
      }
    }
    // Bytes written are the capacity minus the space deflate left unused.
    band.deflated_size = capacity - stream.avail_out;
    // Runs after a successful init on every path, errors included, so zlib's state is freed.
    deflateEnd(&stream);
  }

 private:
  // Row 0 gets a null row above, which filter_row treats as zeros; other rows filter against the
  // unfiltered pixels above them.
  void filter(std::uint32_t row, std::uint8_t* out, std::vector<std::uint8_t>& scratch) const {
    const std::uint8_t* pixels = image_.pixels.data() + std::size_t{row} * row_size_;
    const std::uint8_t* above = row > 0 ? pixels - row_size_ : nullptr;
    filter_row(settings_.filter, pixels, above, row_size_, out, scratch);
  }

  // Gives the band the window the previous band's compressor ended with.
  void prime(z_stream& stream, const Band& band, std::vector<std::uint8_t>& line,
             std::vector<std::uint8_t>& scratch) const {
    // The first band begins the stream with an empty window.
    if (band.first_row == 0) {
      return;
    }
    const std::size_t line_size = row_size_ + 1;
    // Enough whole rows to cover 32 KiB, rounded up, but no more than exist before the band. At
    // width 1920 a line is 7681 bytes, (32768 + 7680) / 7681 = 5 rows, 38405 bytes.
    const std::uint32_t rows_back = static_cast<std::uint32_t>(
        std::min<std::size_t>(band.first_row, (window_size + line_size - 1) / line_size));
    std::vector<std::uint8_t> before(rows_back * line_size);
    for (std::uint32_t i = 0; i < rows_back; ++i) {
      // Filtering depends only on a row and the image row above it, so this rebuilds exactly the
      // bytes the previous band fed to deflate.
      filter(band.first_row - rows_back + i, line.data(), scratch);
      std::memcpy(before.data() + i * line_size, line.data(), line_size);
    }
    // Only the last 32 KiB can be referenced; a short lead-in of rows gives a smaller dictionary.
    const std::size_t length = std::min(before.size(), window_size);
    deflateSetDictionary(&stream, before.data() + before.size() - length,
                         static_cast<uInt>(length));
  }

  const RgbaImage& image_;
  const PngSettings& settings_;
  std::size_t row_size_;
};

// The band count is the image size in whole MiB, clamped to at least 1 and at most the smallest of
// cores, 16 and height. For 3840x2160, 33177600 >> 20 = 31, so 8 cores give 8 bands of 270 rows;
// anything under 1 MiB stays one band.
std::vector<Band> cut_into_bands(const RgbaImage& image) {
  // About a megabyte of pixels a band keeps thread start-up and the per-band
  // flush negligible; small crops stay on the calling thread.
  const std::uint64_t raw = std::uint64_t{image.width} * image.height * 4;
  // hardware_concurrency may return 0 when unknown; this makes it 1.
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t count =
      std::clamp<std::uint64_t>(raw >> 20, 1, std::min<std::uint64_t>({cores, 16, image.height}));
  std::vector<Band> bands(count);
  std::uint32_t row = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    bands[i].first_row = row;
    // Ends are height * (i + 1) / count in 64 bits, so the last band ends exactly at the height
    // and the height cap keeps every band at least one row.
    bands[i].rows = static_cast<std::uint32_t>(image.height * (i + 1) / count) - row;
    row += bands[i].rows;
  }
  // Relies on at least one band, which a height of one or more gives; encode_png refuses empty
  // images before this is reached.
  bands.back().last = true;
  return bands;
}

}  // namespace

std::expected<ZlibStream, std::string> deflate_image(const RgbaImage& image,
                                                     const PngSettings& settings) {
  std::vector<Band> bands = cut_into_bands(image);
  const BandCompressor compressor(image, settings);
  {
    // Each jthread joins in its destructor at the end of this block, so every band is finished
    // before any is read below.
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      // The vector is not resized after this point, so the band references stay valid.
      workers.emplace_back([&compressor, &band = bands[i]] { compressor.compress(band); });
    }
    // The calling thread compresses band 0 instead of only waiting.
    compressor.compress(bands[0]);
  }
  // The first failing band in row order decides the error.
  for (const Band& band : bands) {
    if (!band.error.empty()) {
      return std::unexpected(band.error);
    }
  }
  // Builds a small piece from literal bytes, for the header and the trailer.
  const auto piece_of = [](std::initializer_list<std::uint8_t> bytes) {
    StreamPiece piece{std::make_unique<std::uint8_t[]>(bytes.size()), bytes.size()};
    std::copy(bytes.begin(), bytes.end(), piece.bytes.get());
    return piece;
  };
  // CMF: deflate with a 32 KiB window; FLG: the level class, then the check bits.
  const int level_class = settings.level <= 1   ? 0
                          : settings.level <= 5 ? 1
                          : settings.level == 6 ? 2
                                                : 3;
  // FLEVEL sits in the top two bits of FLG: level 1 gives 0, and level 6 gives 2 << 6 = 128.
  const int flags = level_class << 6;
  ZlibStream stream;
  stream.reserve(bands.size() + 2);
  // 0x78 is deflate with a 32 KiB window; FCHECK makes CMF * 256 + FLG a multiple of 31. At level
  // 1, 30720 % 31 = 30, so FLG = 1 (78 01); at level 6, 30848 % 31 = 3, so FLG = 156 (78 9C).
  stream.push_back(
      piece_of({0x78, static_cast<std::uint8_t>(flags + 31 - (0x78 * 256 + flags) % 31)}));
  uLong adler = 1;
  for (Band& band : bands) {
    // Chained in band order; starting from 1 over zero bytes, the first combine yields band 0's
    // checksum unchanged.
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_bytes));
    // The buffer moves into the stream, so the band no longer owns it.
    stream.push_back({std::move(band.deflated), band.deflated_size});
  }
  // The Adler-32 goes most significant byte first, as the zlib trailer requires.
  stream.push_back(
      piece_of({static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)}));
  return stream;
}

}  // namespace vantrel
