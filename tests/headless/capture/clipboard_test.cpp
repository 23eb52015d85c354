/*
 * Tests the copy-to-clipboard command with a fake writer in place of the platform clipboard. The
 * fake's decode and write steps can each be made to fail with a chosen text. The command runs
 * through the shared test runner, and the test checks both the answer and what reached the writer.
 */
#include <gtest/gtest.h>

#include "capture/clipboard.h"
#include "capture_fixtures.h"
#include "platform/clipboard_writer.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::run;

// Records what it is handed; decoding answers a fixed picture or a fixed failure.
class FakeClipboard final : public ClipboardWriter {
 public:
  // When non-empty, decode_image fails with this text instead of returning its fixed picture.
  std::string decode_error;
  // When non-empty, write_image fails with this text and records nothing.
  std::string write_error;
  // Every image write_image accepted, in order; an empty list after a failure shows nothing was
  // written.
  std::vector<RgbaImage> written;

  std::expected<RgbaImage, std::string> decode_image(const Bytes&) override {
    if (!decode_error.empty()) {
      return std::unexpected(decode_error);
    }
    return coordinate_pattern(3, 2, 128);
  }
  std::expected<void, std::string> write_image(const RgbaImage& image) override {
    if (!write_error.empty()) {
      return std::unexpected(write_error);
    }
    written.push_back(image);
    return {};
  }
};

TEST(CopyImageToClipboard, HandsTheDecodedPictureOnOrNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::string decode_error, write_error;
    const char* error;
  };
  const Case cases[] = {
      {"copied", "", "", nullptr},
      {"not an image", "Unrecognized image file format", "",
       "Failed to decode image: Unrecognized image file format"},
      {"clipboard refused", "", "another program owns it",
       "Failed to copy to clipboard: another program owns it"},
  };
  for (const Case& c : cases) {
    FakeClipboard clipboard;
    clipboard.decode_error = c.decode_error;
    clipboard.write_error = c.write_error;
    CaptureState state;
    // The screen slot is null; only the clipboard is supplied, which is all this command uses
    // here.
    CommandContext context{state, nullptr, &clipboard};
    CommandResult answer = run(context, "copy_image_to_clipboard", R"({"pngBytes":[1,2,3]})");
    if (c.error != nullptr) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), c.error) << c.name;
      EXPECT_TRUE(clipboard.written.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, "null");
    ASSERT_EQ(clipboard.written.size(), 1u);
    // The written pixels must equal the fake's decoded picture, so the command passed the decoded
    // image on unchanged.
    EXPECT_EQ(clipboard.written[0].pixels, coordinate_pattern(3, 2, 128).pixels);
  }
}

}  // namespace
}  // namespace vantrel
