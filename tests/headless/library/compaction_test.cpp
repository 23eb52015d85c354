/*
 * Tests compaction of capture PNGs. compact_capture_png reads a file and returns an error, an
 * empty result when it cannot or need not rewrite the file, or a smaller PNG together with the
 * source it was made from. replace_with_compacted puts that result in place; the same can be done
 * in two calls, stage_compacted and then swap_in_compacted. The swap returns false when the file
 * was deleted or changed after it was read. Other tests cover the background CaptureCompactor, its
 * delay and what it drops when it ends, and the queuing of a capture made through the dispatcher.
 */
#include "library/compaction.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "capture/png/png_codec.h"
#include "library/history.h"
#include "png_read.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::TemporaryProfile;

// Windows of flat colour with lines of glyph-like marks, as a desktop shows them.
RgbaImage screen_like(std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel in RGBA order, with no row padding. Width is widened to size_t before the
  // multiplication so that the product cannot overflow 32 bits.
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.pixels[(std::size_t{y} * width + x) * 4];
      // A checkerboard of 160 by 120 blocks. A pixel is inside a window when its column block and
      // its row block have the same parity: x=170, y=10 gives blocks 1 and 0, so that pixel is
      // background.
      const bool window = (x / 160) % 2 == (y / 120) % 2;
      // Text fills 9 of every 14 rows and starts at column 13 of each 160-wide block, which leaves
      // a left margin.
      const bool text_row = window && y % 14 < 9 && x % 160 > 12;
      // The residue below 2 out of 5 marks about two text pixels in five, in a pattern that
      // repeats but is irregular.
      const bool mark = text_row && ((x * 7 + y * 13 + (x / 6) * 31) % 5 < 2);
      const std::uint8_t shade = mark ? 32 : window ? 250 : 228;
      pixel[0] = shade;
      pixel[1] = shade;
      pixel[2] = mark ? 48 : window ? 252 : 235;
      // Every pixel here is fully opaque, which is why the screen-like case expects the alpha
      // channel to be dropped.
      pixel[3] = 255;
    }
  }
  return image;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  const std::string text = testing::read_file(path);
  return {text.begin(), text.end()};
}

std::filesystem::path write_capture(const TemporaryProfile& profile, const std::string& bytes) {
  const auto path = profile.captures / "vantrel-test.png";
  testing::write_file(path, bytes);
  return path;
}

std::string fast_png(const RgbaImage& image) {
  // The encoder used for new captures, which gives the compactor the input it would meet in the
  // library.
  auto png = encode_capture_png(image);
  return {png->begin(), png->end()};
}

// The colour type of a PNG's header: 2 for RGB, 6 for RGBA.
int colour_type(const std::vector<std::uint8_t>& png) {
  // Byte 25 is eight bytes of signature, four of chunk length, four of chunk type, then width 4,
  // height 4 and bit depth 1. Data of 25 bytes or fewer gives -1.
  return png.size() > 25 ? png[25] : -1;
}

TEST(Compaction, ACaptureIsStoredSmallerWithTheSamePixels) {
  struct Case {
    const char* name;
    RgbaImage image;
    int colour_type;
  };
  RgbaImage translucent = testing::coordinate_pattern(300, 200, 128);
  // One pixel short of opaque is enough to keep the alpha.
  RgbaImage one_translucent = screen_like(320, 180);
  // Row 179, column 319 is the last pixel of the 320 by 180 image; offset 3 within it is its alpha
  // byte.
  one_translucent.pixels[(std::size_t{179} * 320 + 319) * 4 + 3] = 254;
  const Case cases[] = {
      {"screen-like", screen_like(640, 360), 2},
      {"gradient", testing::coordinate_pattern(320, 240), 2},
      {"translucent", translucent, 6},
      {"one translucent pixel", one_translucent, 6},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh profile, so captures never share a folder.
    TemporaryProfile profile;
    const std::string fast = fast_png(c.image);
    const auto path = write_capture(profile, fast);

    auto compacted = compact_capture_png(path);
    ASSERT_TRUE(compacted) << c.name << ": " << compacted.error();
    // The outer check catches an error. An empty inner value would mean the compactor found no
    // gain.
    ASSERT_TRUE(*compacted) << c.name << ": not smaller";
    EXPECT_LT((*compacted)->png.size(), fast.size()) << c.name;
    auto replaced = replace_with_compacted(path, **compacted);
    ASSERT_TRUE(replaced && *replaced) << c.name;

    // The colour type may change but no pixel may: the stored file is decoded back to 8-bit RGBA
    // and compared byte for byte.
    EXPECT_EQ(colour_type(file_bytes(path)), c.colour_type) << c.name;
    auto stored = testing::read_png_as_rgba8(file_bytes(path));
    ASSERT_TRUE(stored) << c.name << ": " << stored.error();
    EXPECT_EQ(stored->width, c.image.width) << c.name;
    EXPECT_EQ(stored->height, c.image.height) << c.name;
    EXPECT_TRUE(stored->pixels == c.image.pixels) << c.name << ": the pixels changed";
  }
}

// A chunk with its length and CRC, as a PNG holds it.
std::string chunk(std::string_view type, std::string_view data) {
  // The chunk length is the data size as a big-endian 4-byte number; it counts neither the type
  // nor the CRC.
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((data.size() >> shift) & 0xff));
  }
  std::string body = std::string(type) + std::string(data);
  out += body;
  // The CRC covers the type and the data, but not the length.
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((crc >> shift) & 0xff));
  }
  return out;
}

// The PNG with its header's byte `at` (0 = width's first) set to `value`.
std::string with_header_byte(const std::string& png, std::size_t at, char value) {
  // The header's 13 data bytes start at 16, after the signature, the length and the type. 8 + 25
  // skips the signature and the whole 25-byte IHDR chunk: length 4, type 4, data 13, CRC 4.
  std::string header = png.substr(16, 13);
  header[at] = value;
  // Rebuilding the chunk recomputes its CRC, so the file stays well formed and only the changed
  // field differs.
  return png.substr(0, 8) + chunk("IHDR", header) + png.substr(8 + 25);
}

TEST(Compaction, WhatARoundTripCouldNotCarryOverIsLeftAsItIs) {
  const std::string fast = fast_png(screen_like(320, 200));
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Offset 33 falls just after the header chunk, so the inserted chunks sit before the image data.
  // Header offsets count from width: 8 is the bit depth, 9 the colour type and 12 the interlace
  // method.
  const Case cases[] = {
      {"a text chunk",
       fast.substr(0, 33) + chunk("tEXt", std::string("Title\0x", 7)) + fast.substr(33)},
      {"a colour profile chunk",
       fast.substr(0, 33) + chunk("gAMA", std::string(4, '\1')) + fast.substr(33)},
      {"16 bits a channel", with_header_byte(fast, 8, 16)},
      {"palette colours", with_header_byte(fast, 9, 3)},
      {"interlaced", with_header_byte(fast, 12, 1)},
      {"cut short", fast.substr(0, fast.size() / 2)},
      {"no PNG", std::string("GIF89a") + std::string(100, '\0')},
  };
  for (const Case& c : cases) {
    TemporaryProfile profile;
    const auto path = write_capture(profile, c.bytes);
    auto compacted = compact_capture_png(path);
    // Either an error or an empty result passes. What matters is that the file's bytes are
    // unchanged.
    EXPECT_TRUE(!compacted || !*compacted) << c.name << ": would be rewritten";
    EXPECT_EQ(testing::read_file(path), c.bytes) << c.name;
  }
}

TEST(Compaction, AFileReplacedOrDeletedMeanwhileIsNotBroughtBack) {
  const std::string fast = fast_png(screen_like(320, 200));
  {
    TemporaryProfile profile;
    const auto path = write_capture(profile, fast);
    auto compacted = compact_capture_png(path);
    ASSERT_TRUE(compacted && *compacted);
    // The file is deleted between compacting and replacing. The replace must then answer false
    // instead of an error, and must not create the file again.
    ASSERT_TRUE(std::filesystem::remove(path));
    auto replaced = replace_with_compacted(path, **compacted);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(*replaced);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a deleted capture came back";
  }
  {
    TemporaryProfile profile;
    const auto path = write_capture(profile, fast);
    auto compacted = compact_capture_png(path);
    ASSERT_TRUE(compacted && *compacted);
    const std::string newer = fast_png(testing::coordinate_pattern(320, 200));
    // A different picture is written between compacting and replacing, so the compacted result no
    // longer matches its source and must be dropped.
    ASSERT_TRUE(replace_file(path, newer));
    auto replaced = replace_with_compacted(path, **compacted);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(*replaced);
    EXPECT_EQ(testing::read_file(path), newer) << "a newer picture was overwritten";
  }
}

// Only the captures themselves: a staged copy left behind would show here.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // Sorted so that the comparison does not depend on directory order.
  std::ranges::sort(names);
  return names;
}

TEST(Compaction, AWriteBetweenTheStagingAndTheSwapKeepsTheNewerPicture) {
  const std::string fast = fast_png(screen_like(320, 200));
  const std::string newer = fast_png(testing::coordinate_pattern(320, 200));
  TemporaryProfile profile;
  const auto path = write_capture(profile, fast);
  auto compacted = compact_capture_png(path);
  ASSERT_TRUE(compacted && *compacted);
  // Staging writes the compacted bytes to a separate file first. The swap later compares the
  // recorded source with what is on disk.
  auto staged = stage_compacted(path, **compacted);
  ASSERT_TRUE(staged) << staged.error();
  // Another program writes over the file in place, as a picture editor saving it may.
  {
    // A truncating write keeps the same directory entry. The swap must therefore notice changed
    // contents, and not only a file that was replaced.
    std::ofstream over(path, std::ios::binary | std::ios::trunc);
    over << newer;
  }
  auto swapped = swap_in_compacted(path, (*compacted)->source, std::move(*staged));
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_FALSE(*swapped);
  EXPECT_EQ(testing::read_file(path), newer) << "the newer picture was replaced by the old one";
  // A refused swap must also remove the staged copy, leaving only the capture.
  EXPECT_EQ(files_in(profile.captures), std::vector<std::string>{"vantrel-test.png"});
}

TEST(Compaction, ASaveThatComesDuringTheSwapWaitsForItAndKeepsItsPicture) {
  TemporaryProfile profile;
  const std::string fast = fast_png(screen_like(320, 200));
  const Bytes saved_bytes = *encode_capture_png(testing::coordinate_pattern(320, 200));
  // Made through the library so that a row exists and update_capture can find it by id.
  auto record = create_capture_from_bytes(Bytes(fast.begin(), fast.end()), 320, 200, std::nullopt);
  ASSERT_TRUE(record) << record.error();
  const std::filesystem::path path = record->filepath;
  auto compacted = compact_capture_png(path);
  ASSERT_TRUE(compacted && *compacted);
  auto staged = stage_compacted(path, **compacted);
  ASSERT_TRUE(staged) << staged.error();

  std::future<std::expected<CaptureRecord, std::string>> save;
  // The callback runs during the swap. A Save started there does not finish within 300 ms, so its
  // bytes arrive after the compacted ones and are the ones that remain.
  auto swapped = swap_in_compacted(path, (*compacted)->source, std::move(*staged), [&] {
    save = std::async(std::launch::async,
                      [&] { return update_capture(record->id, saved_bytes, "[]", std::nullopt); });
    // Held by the lock, the Save cannot end here however long it is given.
    EXPECT_EQ(save.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "a Save went through between the compactor's look at the file and its swap";
  });
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_TRUE(*swapped);
  // get() waits for the Save that the finished swap let through.
  auto stored = save.get();
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(file_bytes(path), saved_bytes) << "the Save's picture was replaced by the old one";
}

TEST(Compaction, TheCompactedFileTakesTheOldOnesPlaceInOneStep) {
  const std::string fast = fast_png(screen_like(320, 200));
  TemporaryProfile profile;
  const auto path = write_capture(profile, fast);
  // A reader that opened the capture before the swap, such as an upload under way.
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto compacted = compact_capture_png(path);
  ASSERT_TRUE(compacted && *compacted);
  auto replaced = replace_with_compacted(path, **compacted);
  ASSERT_TRUE(replaced && *replaced);
  // The buffer is one byte longer than the original, so a file that grew would show as a mismatch.
  std::string read_before(fast.size() + 1, '\0');
  const ssize_t got = ::pread(reader, read_before.data(), read_before.size(), 0);
  ::close(reader);
  // A failed pread returns -1 and leaves an empty string, so the check fails rather than resizing
  // to a huge length.
  read_before.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  // When the swap puts a new file in place of the old one, a descriptor opened earlier still reads
  // the old bytes.
  EXPECT_EQ(read_before, fast) << "the open file changed under its reader: written in place";
  EXPECT_EQ(file_bytes(path), (*compacted)->png);
}

TEST(Compaction, TheCompactorWorksAfterItsDelayAndDropsWhatWaitsWhenItEnds) {
  const std::string fast = fast_png(screen_like(320, 200));
  TemporaryProfile profile;
  const auto soon = write_capture(profile, fast);
  const auto later = profile.captures / "vantrel-later.png";
  testing::write_file(later, fast);
  {
    // With no delay the job runs at once, and wait_idle blocks until it is done.
    CaptureCompactor compactor(std::chrono::milliseconds(0));
    compactor.compact_later(soon);
    compactor.wait_idle();
    EXPECT_LT(std::filesystem::file_size(soon), fast.size());
  }
  const auto start = std::chrono::steady_clock::now();
  {
    // An hour's delay means the job never starts, so the destructor must drop it instead of
    // waiting.
    CaptureCompactor compactor(std::chrono::hours(1));
    compactor.compact_later(later);
  }
  // Five seconds is a wide bound, far below the hour that waiting out the delay would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "ending waited for a job that had not started";
  EXPECT_EQ(testing::read_file(later), fast);
}

TEST(Compaction, ANewCaptureOfTheLibraryIsCompactedAfterItsRecordIsMade) {
  TemporaryProfile profile;
  const std::string fast = fast_png(screen_like(320, 200));
  // Static, so the table is built once for the whole test binary.
  static const CommandTable table = program_commands();
  CaptureState state;
  CaptureCompactor compactor(std::chrono::milliseconds(0));
  CommandContext context{state};
  // With the compactor set in the context, creating a capture also queues its file for compaction.
  context.compactor = &compactor;
  const nlohmann::json arguments = {
      {"pngBytes", std::vector<std::uint8_t>(fast.begin(), fast.end())},
      {"width", 320},
      {"height", 200}};
  auto reply = dispatch(table, "create_capture_from_bytes", arguments.dump(), context);
  // The outer value says whether the command exists; the inner one carries the command's own
  // error.
  ASSERT_TRUE(reply && *reply) << (reply && !*reply ? reply->error() : "no command");
  const std::filesystem::path path = nlohmann::json::parse(**reply)["filepath"];
  compactor.wait_idle();
  EXPECT_LT(std::filesystem::file_size(path), fast.size());
}

}  // namespace
}  // namespace vantrel
