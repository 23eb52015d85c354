/*
 * Checks painted_shape, which reads a PagePicture of 32-bit pixels and returns the rectangles, in
 * logical pixels, that cover the pixels whose alpha is at least half. drawn turns rows of text
 * into such a picture. The cases check how a run on one row merges with matching runs below it,
 * where the alpha threshold falls and how device pixels map to logical ones at a scale. They also
 * check the fallback to one bounding rectangle past max_shape_rects, and an empty shape for a
 * picture whose bytes do not fit its size.
 */
#include "shell_core/painted_shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// A picture drawn as text, one string a row of device pixels: '#' opaque, '+' just half
// opaque, '-' just under half, '.' clear. Rows carry 8 bytes of padding past the pixels.
struct Drawn {
  std::vector<std::uint8_t> bytes;
  PagePicture picture;
};

Drawn drawn(const std::vector<std::string>& rows, int scale = 1) {
  Drawn out;
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  // A 3 pixel row takes 12 bytes of pixels plus 8 of padding, so its stride is 20.
  const int stride = width * 4 + 8;
  // Padding is filled with 0xee, which read as alpha would count as painted, so a reader that
  // strays past a row's pixels would add rectangles the cases do not expect.
  out.bytes.assign(static_cast<std::size_t>(stride) * rows.size(), 0xee);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < width; ++x) {
      const char c = rows[y][x];
      // 0x80 (128) is the smallest alpha that counts and 0x7f (127) the largest that does not.
      const std::uint32_t alpha = c == '#' ? 0xff : c == '+' ? 0x80 : c == '-' ? 0x7f : 0;
      // Alpha sits in the top byte of the word, which is copied in native byte order; the other
      // channels carry smaller values taken from it.
      const std::uint32_t word = alpha << 24 | (alpha / 2) << 16 | (alpha / 3) << 8 | alpha / 4;
      std::memcpy(out.bytes.data() + y * stride + x * 4, &word, sizeof word);
    }
  }
  // The picture points into out.bytes, which is why Drawn keeps the two together.
  out.picture = {out.bytes, width, static_cast<int>(rows.size()), stride, scale};
  return out;
}

TEST(PaintedShape, CoversWhatThePagePaintsAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int scale;
    std::vector<ShapeRect> shape;
  };
  // Rectangles are {x, y, width, height}. At scale 2 a 6 by 4 picture is 3 by 2 logical pixels, so
  // '#' at device (3, 1) becomes (1, 0), and a 5 by 3 picture rounds up to 3 by 2.
  const Case cases[] = {
      {"nothing painted", {"....", "...."}, 1, {}},
      {"all painted, one rectangle", {"###", "###", "###"}, 1, {{0, 0, 3, 3}}},
      {"rounded corners: the curve row by row, the straight middle as one",
       {".##.", "####", "####", "####", ".##."},
       1,
       {{1, 0, 2, 1}, {0, 1, 4, 3}, {1, 4, 2, 1}}},
      {"a bar with a narrower menu below it, the gap and the side left out",
       {"######", "######", "......", "###...", "###..."},
       1,
       {{0, 0, 6, 2}, {0, 3, 3, 2}}},
      {"two runs in a row", {"#..#", "#..#"}, 1, {{0, 0, 1, 2}, {3, 0, 1, 2}}},
      {"half opaque counts, just under does not", {"+-", "-+"}, 1, {{0, 0, 1, 1}, {1, 1, 1, 1}}},
      {"scale 2: a logical pixel counts when any of its device pixels does",
       {"......", "...#..", "......", "#....."},
       2,
       {{1, 0, 1, 1}, {0, 1, 1, 1}}},
      {"scale 2, odd size: the last half pixel is a logical pixel too",
       {"....#", ".....", "....."},
       2,
       {{2, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    const Drawn picture = drawn(c.rows, c.scale);
    EXPECT_EQ(painted_shape(picture.picture), c.shape) << c.name;
  }
}

// A checkerboard of single pixels, `width` x `height`, at `left`, `top` of a clear
// picture `margin` pixels larger each way.
std::vector<std::string> checkerboard(int width, int height, int left, int top, int margin) {
  std::vector<std::string> rows(height + margin, std::string(width + margin, '.'));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A cell is painted where x + y is even, so no two painted cells touch along a row or a
      // column.
      rows[top + y][left + x] = (x + y) % 2 == 0 ? '#' : '.';
    }
  }
  return rows;
}

// `count` rows, each a single pixel, alternately at x 0 and 1, so that no two merge.
std::vector<std::string> staircase(std::size_t count) {
  std::vector<std::string> rows;
  for (std::size_t y = 0; y < count; ++y) {
    rows.push_back(y % 2 == 0 ? "#.." : ".#.");
  }
  return rows;
}

TEST(PaintedShape, APictureOfTooManyRectanglesIsShapedByItsBounds) {
  // Each row holds single pixels and neighbouring rows are offset by one, so nothing merges and
  // the count passes the bound; the result is the painted extent, 400 by 300 at (10, 5).
  const Drawn board = drawn(checkerboard(400, 300, 10, 5, 20));
  EXPECT_EQ(painted_shape(board.picture), (std::vector<ShapeRect>{{10, 5, 400, 300}}))
      << "a 400 x 300 checkerboard";

  const Drawn at_bound = drawn(staircase(max_shape_rects));
  EXPECT_EQ(painted_shape(at_bound.picture).size(), max_shape_rects)
      << "as many rectangles as the bound are kept";
  const Drawn past_bound = drawn(staircase(max_shape_rects + 1));
  // Columns 0 and 1 with one row per step give bounds of width 2 and height max_shape_rects + 1.
  EXPECT_EQ(painted_shape(past_bound.picture),
            (std::vector<ShapeRect>{{0, 0, 2, static_cast<int>(max_shape_rects) + 1}}))
      << "one more gives the bounds";
}

TEST(PaintedShape, AnUnreadablePictureHasNoShape) {
  Drawn picture = drawn({"##", "##"});
  PagePicture short_stride = picture.picture;
  // Two pixels need 8 bytes a row, more than a stride of 4.
  short_stride.stride = 4;
  EXPECT_TRUE(painted_shape(short_stride).empty());
  PagePicture too_few_bytes = picture.picture;
  too_few_bytes.pixels = too_few_bytes.pixels.first(too_few_bytes.pixels.size() - 1);
  EXPECT_TRUE(painted_shape(too_few_bytes).empty());
  EXPECT_TRUE(painted_shape(PagePicture{}).empty());
}

}  // namespace
}  // namespace vantrel
