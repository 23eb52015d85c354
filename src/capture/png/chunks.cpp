/*
 * Wraps an already compressed zlib stream, held in pieces, into a whole PNG file in memory. libpng
 * writes the header from the size given, then the stream goes out unchanged as IDAT chunks of at
 * most one MiB, then the end chunk, all appended to one vector. A libpng error jumps back into
 * write_chunks, leaving its message in the shared WriteTarget for the caller to return.
 */
#include "capture/png/chunks.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace vantrel {
namespace {

struct WriteTarget {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void append_output(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  target->out->insert(target->out->end(), data, data + length);
}

// Output is a vector in memory, so there is nothing to flush.
void flush_nothing(png_structp) {}

// libpng reports errors by calling this and never returning; the jump lands in
// `write_chunks`, whose frame holds only trivially destructible locals.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
  target->error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

std::size_t stream_size(const ZlibStream& stream) {
  std::size_t size = 0;
  for (const StreamPiece& piece : stream) {
    size += piece.size;
  }
  return size;
}

constexpr std::size_t chunk_size = std::size_t{1} << 20;

bool write_chunks(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                  const ZlibStream& stream) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  // The stream is written unchanged, so it must already hold the compressed rows of an 8-bit RGBA,
  // non-interlaced image of this width and height.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Chunks run across the pieces: each is a megabyte of the stream wherever it lies.
  std::size_t left = stream_size(stream);
  std::size_t piece = 0;
  std::size_t at = 0;
  while (left > 0) {
    const std::size_t length = std::min(chunk_size, left);
    png_write_chunk_start(png, reinterpret_cast<png_const_bytep>("IDAT"),
                          static_cast<png_uint_32>(length));
    // Pieces of 600 and 600 KiB give a first chunk of 600 KiB from the first piece and 424 KiB
    // from the second, then a second chunk of the last 176 KiB.
    for (std::size_t to_write = length; to_write > 0;) {
      const std::size_t step = std::min(to_write, stream[piece].size - at);
      png_write_chunk_data(png, stream[piece].bytes.get() + at, step);
      to_write -= step;
      at += step;
      if (at == stream[piece].size) {
        ++piece;
        at = 0;
      }
    }
    png_write_chunk_end(png);
    left -= length;
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_png_chunks(
    std::uint32_t width, std::uint32_t height, const ZlibStream& zlib_stream) {
  std::vector<std::uint8_t> out;
  const std::size_t size = stream_size(zlib_stream);
  // Each chunk adds 12 bytes of length, type and checksum; the added one covers a final partial
  // chunk, and 1024 more cover header and end chunk.
  out.reserve(size + (size / chunk_size + 1) * 12 + 1024);
  WriteTarget target{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_png_error, on_png_warning);
  if (png == nullptr) {
    return std::unexpected("cannot create the encoder");
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("cannot create the encoder");
  }
  png_set_write_fn(png, &target, append_output, flush_nothing);
  const bool written = write_chunks(png, info, width, height, zlib_stream);
  // Runs on both paths; an error text was already copied into target.
  png_destroy_write_struct(&png, &info);
  if (!written) {
    return std::unexpected(target.error);
  }
  return out;
}

}  // namespace vantrel
