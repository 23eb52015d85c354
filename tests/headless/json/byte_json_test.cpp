/*
 * Tests the byte-array JSON readers and writers with tables of inputs. Accepted arrays are checked
 * against the bytes they should give. Refused inputs are checked for a fragment that the error
 * text must contain. Nested lists must name the failing image by its index. A full round trip runs
 * through all 256 byte values. Each reader returns an expected whose error() holds the message.
 */
#include "json/byte_json.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct ReadCase {
  const char* json;
  Bytes expected;
};

TEST(ByteArrayReader, AcceptsIntegersFrom0To255) {
  // JSON's four whitespace characters are allowed anywhere between tokens, including inside empty
  // brackets.
  const ReadCase cases[] = {
      {"[]", {}},
      {" [ ] ", {}},
      {"[0]", {0}},
      {"[255,0,17]", {255, 0, 17}},
      {"[ 1 ,\n2\t,\r3 ]", {1, 2, 3}},
  };
  for (const ReadCase& c : cases) {
    auto bytes = read_byte_array(c.json);
    ASSERT_TRUE(bytes) << c.json << ": " << bytes.error();
    EXPECT_EQ(*bytes, c.expected) << c.json;
  }
}

struct RefuseCase {
  const char* json;
  const char* reason_part;
};

TEST(ByteArrayReader, RefusesAnythingButPlainBytes) {
  // Reasons are matched as substrings, so each case pins down only the part that tells its fault
  // apart, such as the index of the bad element. An element missing after or before a comma is
  // reported at the index where one was expected.
  const RefuseCase cases[] = {
      {"[256]", "index 0: found 256"},
      {"[1,99999999999999999999]", "index 1: found 99999999999999999999"},
      {"[-1]", "index 0: found a negative number"},
      {"[1.5]", "fraction or exponent"},
      {"[1e2]", "fraction or exponent"},
      {"[01]", "leading zero"},
      {"[\"1\"]", "found a string"},
      {"[null]", "found null"},
      {"[true]", "found a boolean"},
      {"[[1]]", "found an array"},
      {"null", "expected an array of bytes"},
      {"\"abc\"", "expected an array of bytes"},
      {"{}", "expected an array of bytes"},
      {"", "expected an array of bytes"},
      {"[1,]", "index 1"},
      {"[,1]", "index 0"},
      {"[1 2]", "after index 0"},
      {"[1", "unterminated"},
      {"[1] x", "trailing"},
  };
  for (const RefuseCase& c : cases) {
    auto bytes = read_byte_array(c.json);
    ASSERT_FALSE(bytes) << c.json;
    EXPECT_NE(bytes.error().find(c.reason_part), std::string::npos)
        << c.json << " gave: " << bytes.error();
  }
}

TEST(ByteArrayListReader, ReadsListsAndNamesTheFailingImage) {
  auto list = read_byte_array_list(" [ [1,2] , [] ,[3]] ");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<Bytes>{{1, 2}, {}, {3}}));

  auto empty = read_byte_array_list("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The second image holds 300 at its second position, so the error counts both images and bytes
  // from zero: image 1, index 1.
  auto bad = read_byte_array_list("[[1],[2,300]]");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("image 1: invalid byte at index 1"), std::string::npos) << bad.error();

  // A flat list of bytes, an unclosed outer list and null are all refused as lists of images.
  EXPECT_FALSE(read_byte_array_list("[1,2]"));
  EXPECT_FALSE(read_byte_array_list("[[1]"));
  EXPECT_FALSE(read_byte_array_list("null"));
}

TEST(ByteArrayWriter, RoundTripsEveryByteValue) {
  Bytes all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  const std::string text = write_byte_array(all);
  // The elements are joined by commas with no spaces. The first twelve characters hold the values
  // 0 to 5, and the last nine close with 254 and 255.
  EXPECT_EQ(text.substr(0, 12), "[0,1,2,3,4,5");
  EXPECT_EQ(text.substr(text.size() - 9), ",254,255]");
  auto back = read_byte_array(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);

  // Empty input still writes brackets, and an empty inner image keeps its own pair.
  EXPECT_EQ(write_byte_array({}), "[]");
  EXPECT_EQ(write_byte_array_list({}), "[]");
  EXPECT_EQ(write_byte_array_list({{}, {7}, {8, 9}}), "[[],[7],[8,9]]");
}

}  // namespace
}  // namespace vantrel
