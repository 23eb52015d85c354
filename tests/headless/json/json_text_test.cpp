/*
 * Checks the JSON text helpers: quoting of strings with escapes and repair of invalid UTF-8,
 * compact serialisation of whole documents, and which characters count as JSON whitespace.
 */
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

TEST(JsonText, TextsBecomeQuotedAndEscapedStrings) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain identifier", "region", R"("region")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"control characters", "a\nb\tc\x01", R"("a\nb\tc\u0001")"},
      {"UTF-8 stays as it is", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"invalid UTF-8 becomes U+FFFD",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const Case& c : cases) {
    const std::string quoted = json_quoted(c.text);
    EXPECT_EQ(quoted, c.json) << c.name;
    // Every quoted result must also parse back as JSON. The parser's non-throwing mode reports a
    // failure as a discarded value.
    EXPECT_FALSE(nlohmann::json::parse(quoted, nullptr, false).is_discarded()) << c.name;
  }
}

TEST(JsonText, CompactDocumentsReplaceInvalidUtf8) {
  // ordered_json keeps insertion order, so the expected text can list b before a.
  nlohmann::ordered_json object = {{"b", "x\xFE"}, {"a", {1, 2}}};
  EXPECT_EQ(compact_json(object), "{\"b\":\"x\xEF\xBF\xBD\",\"a\":[1,2]}");
  EXPECT_EQ(compact_json(nlohmann::json::array({"\xC0"})), "[\"\xEF\xBF\xBD\"]");
}

TEST(JsonText, OnlyJsonsFourSpacesAreWhiteSpace) {
  for (char c : {' ', '\t', '\n', '\r'}) {
    EXPECT_TRUE(is_json_space(c)) << int(c);
  }
  // Vertical tab, form feed, NUL and a byte above ASCII must all be refused, although other tools
  // may treat some of them as space.
  for (char c : {'\v', '\f', '\0', 'a', '\xA0'}) {
    EXPECT_FALSE(is_json_space(c)) << int(c);
  }
}

}  // namespace
}  // namespace vantrel
