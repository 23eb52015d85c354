/*
 * Table-driven check of is_valid_utf8 and to_valid_utf8: each case gives the bytes, whether they
 * are valid, and the repaired text.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string repaired;
};

// One copy is put in place of each bad byte.
const std::string replacement = "\xEF\xBF\xBD";

TEST(Utf8, ChecksAndRepairsByteByByte) {
  // Invalid bytes are replaced one by one: the cut-short three-byte sequence becomes two
  // replacements and then "z". The s suffix keeps embedded NULs inside the strings.
  const std::vector<Utf8Case> cases = {
      {"empty", "", true, ""},
      {"ASCII", "captures/a.png", true, "captures/a.png"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7"},
      {"a NUL is a character", "a\0b"s, true, "a\0b"s},
      {"a NUL beside a bad byte", "\0\xFF\0"s, false, "\0"s + replacement + "\0"s},
      {"a lone continuation byte", "a\x80z", false, "a" + replacement + "z"},
      {"a lead cut short by a NUL", "\xC3\0"s, false, replacement + "\0"s},
      {"a sequence cut short", "\xE2\x82z", false, replacement + replacement + "z"},
      {"an overlong slash", "\xC0\xAF", false, replacement + replacement},
      {"a surrogate", "\xED\xA0\x80", false, replacement + replacement + replacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false,
       replacement + replacement + replacement + replacement},
      {"a Latin-1 file name", "caf\xE9.png", false, "caf" + replacement + ".png"},
  };
  for (const Utf8Case& c : cases) {
    // The case name is printed with any failure.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
