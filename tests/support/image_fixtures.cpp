/*
 * Builds image files as byte strings. Small writers append integers big-endian (PNG, JPEG) or
 * little-endian (GIF, BMP, RIFF). Two wrappers frame a payload as a PNG chunk (length, type, data,
 * CRC) or as a RIFF chunk. Each format function appends its signature, its header with the
 * requested size, and just enough data. webp_extended reuses the frame that webp_lossy builds.
 */
#include "image_fixtures.h"

#include <zlib.h>

#include <fstream>
#include <vector>

namespace vantrel::fixtures {
namespace {

void put_big_32(Bytes& out, std::uint32_t value) {
  // Most significant byte first: 0x01020304 becomes 01 02 03 04. put_little writes the same value
  // as 04 03 02 01.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>(value >> shift);
  }
}
void put_big_16(Bytes& out, std::uint32_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}
void put_little(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>(value >> (8 * i));
  }
}

void put_png_chunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts only the data, while the CRC covers the four type bytes plus the data.
  put_big_32(out, static_cast<std::uint32_t>(data.size()));
  const Bytes typed = std::string(type, 4) + data;
  out += typed;
  put_big_32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

Bytes riff(const Bytes& chunks) {
  Bytes out = "RIFF";
  // The size counts everything after this field: the four bytes of "WEBP" plus all chunks.
  put_little(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
  return out + "WEBP" + chunks;
}

Bytes riff_chunk(const char* type, const Bytes& data) {
  Bytes out(type, 4);
  put_little(out, static_cast<std::uint32_t>(data.size()), 4);
  out += data;
  // An odd payload gets one zero pad byte, which the size field does not include.
  if (data.size() % 2) {
    out += '\0';
  }
  return out;
}

}  // namespace

Bytes png(std::uint32_t width, std::uint32_t height) {
  Bytes out("\x89PNG\r\n\x1A\n", 8);
  Bytes header;
  put_big_32(header, width);
  put_big_32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  put_png_chunk(out, "IHDR", header);
  // Each row is one filter byte plus three bytes per RGB pixel. Width 4, height 2 gives 2 * 13 =
  // 26 bytes. The zero filter bytes and zero samples make every pixel black.
  const Bytes rows(static_cast<std::size_t>(height) * (1 + 3 * width), '\0');
  // compressBound gives a worst-case size; the buffer is then trimmed to what compress actually
  // wrote.
  uLongf packed_size = compressBound(rows.size());
  Bytes packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(packed_size);
  put_png_chunk(out, "IDAT", packed);
  put_png_chunk(out, "IEND", "");
  return out;
}

Bytes jpeg(std::uint32_t width, std::uint32_t height, std::size_t metadata_size,
           unsigned char frame_marker) {
  Bytes out("\xFF\xD8", 2);
  out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  // Splits the metadata over segments that alternate between the two markers, each with at most
  // 65533 payload bytes so that payload + 2 fits the 16-bit length. For example, 70000 bytes
  // become 65533 and then 4467.
  for (unsigned char app = 0xE1; metadata_size > 0; app = app == 0xE1 ? 0xE2 : 0xE1) {
    const std::size_t payload = std::min<std::size_t>(metadata_size, 65533);
    out += '\xFF';
    out += static_cast<char>(app);
    put_big_16(out, static_cast<std::uint32_t>(payload + 2));
    // Bytes that look like markers inside a segment must not be taken for them.
    for (std::size_t i = 0; i < payload; ++i) {
      // Every seventh byte is 0xFF followed by 0xC0 + i % 3. At i = 1 this gives FF C1, inside the
      // range that `frame_marker` itself uses.
      out += (i % 7 == 0) ? '\xFF' : static_cast<char>(0xC0 + i % 3);
    }
    metadata_size -= payload;
  }
  out += '\xFF';
  out += static_cast<char>(frame_marker);
  // 17 = 2 length bytes + 1 precision + 2 height + 2 width + the 10 bytes that follow.
  put_big_16(out, 17);
  out += '\x08';
  // The frame header stores height before width.
  put_big_16(out, height);
  put_big_16(out, width);
  out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  out += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  out += std::string("\xFF\xD9", 2);
  return out;
}

Bytes gif(std::uint32_t width, std::uint32_t height) {
  Bytes out = "GIF89a";
  // Only the low 16 bits of each size are written.
  put_little(out, width, 2);
  put_little(out, height, 2);
  out += std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
  out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  out += std::string("\x02\x02\x44\x01\x00\x3B", 6);
  return out;
}

Bytes bmp(std::int32_t width, std::int32_t height) {
  // Rows are padded up to a multiple of four bytes: width 5 gives 15 bytes of pixels, rounded to
  // 16.
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  // The row count uses the magnitude, while the header below stores the height as given, sign
  // included.
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  const std::uint32_t pixels = row * rows;
  Bytes out = "BM";
  // The offset 54 is the 14-byte file header plus the 40-byte info header.
  put_little(out, 54 + pixels, 4);
  put_little(out, 0, 4);
  put_little(out, 54, 4);
  put_little(out, 40, 4);
  put_little(out, static_cast<std::uint32_t>(width), 4);
  put_little(out, static_cast<std::uint32_t>(height), 4);
  put_little(out, 1, 2);
  put_little(out, 24, 2);
  put_little(out, 0, 4);
  put_little(out, pixels, 4);
  put_little(out, 2835, 4);
  put_little(out, 2835, 4);
  put_little(out, 0, 4);
  put_little(out, 0, 4);
  return out + Bytes(pixels, '\x7F');
}

Bytes bmp_core(std::uint16_t width, std::uint16_t height) {
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t pixels = row * height;
  Bytes out = "BM";
  // 26 is the 14-byte file header plus the 12-byte core header.
  put_little(out, 26 + pixels, 4);
  put_little(out, 0, 4);
  put_little(out, 26, 4);
  put_little(out, 12, 4);
  put_little(out, width, 2);
  put_little(out, height, 2);
  put_little(out, 1, 2);
  put_little(out, 24, 2);
  return out + Bytes(pixels, '\x7F');
}

Bytes webp_lossy(std::uint32_t width, std::uint32_t height) {
  Bytes frame("\x50\x02\x00\x9D\x01\x2A", 6);  // key frame tag, then the start code
  put_little(frame, width, 2);
  put_little(frame, height, 2);
  frame += Bytes(16, '\0');
  return riff(riff_chunk("VP8 ", frame));
}

Bytes webp_lossless(std::uint32_t width, std::uint32_t height) {
  Bytes data("\x2F", 1);
  // The width and height minus one are packed into 14-bit fields. 10 x 20 gives 9 | 19 << 14 plus
  // the top flag.
  put_little(data, (width - 1) | (height - 1) << 14 | 1u << 28, 4);  // alpha hint set
  data += Bytes(8, '\0');
  return riff(riff_chunk("VP8L", data));
}

Bytes webp_extended(std::uint32_t width, std::uint32_t height) {
  Bytes header("\x10\x00\x00\x00", 4);  // alpha flag
  // Sizes are stored minus one in three little-endian bytes, so 100 is written as 99.
  put_little(header, width - 1, 3);
  put_little(header, height - 1, 3);
  // The frame inside says nothing about the canvas size.
  Bytes alpha(4, '\0');
  return riff(riff_chunk("VP8X", header) + riff_chunk("ALPH", alpha) +
              riff_chunk("VP8 ", webp_lossy(7, 7).substr(20)));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vantrel::fixtures
