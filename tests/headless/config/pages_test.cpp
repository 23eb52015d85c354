/*
 * Tests for answer_page_request, which maps a request path to an entry of a table of
 * Brotli-compressed pages, decompresses that entry and returns its key, content type and text. The
 * path is normalised before lookup: backslashes and percent-escaped separators become slashes,
 * empty and "." segments drop out, and a name with no extension gains ".html" or "/index.html". A
 * page that is missing or does not decompress falls back to "/index.html". An error comes only
 * when that index cannot be served either. A last check runs the pages built into the program
 * through the same lookup.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/pages.h"

namespace vantrel {
namespace {

// Quality 5 with the default window. The buffer is sized to the encoder's worst-case bound plus
// some slack, then shrunk to the length the encoder wrote back through size.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small page table made here, with one entry whose bytes are not Brotli.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<PageEntry> entries;

  // Each page's text is "content of " followed by its own key, so a test can tell from the served
  // bytes which entry answered.
  Fixture() {
    for (const char* name : {"/index.html", "/toolbar.html", "/assets/api-Ab_3-x9Z.js",
                             "/assets/main-Zz81_q-P.css", "/docs/index.html"}) {
      files.emplace_back(name, compress(std::string("content of ") + name));
    }
    files.emplace_back("/broken.html", std::vector<std::uint8_t>{0x1b, 0xff, 0x00, 0x13, 0x37});
    // A page that decompresses to text that is not valid UTF-8, for the text test below.
    files.emplace_back("/latin1.html", compress("caf\xe9 ok"));
    for (const auto& [key, bytes] : files) {
      entries.push_back(PageEntry{key, bytes});
    }
  }
};

// served_key is the entry that must answer. "/toolbar" and "/toolbar.html/" reach "/toolbar.html",
// "/docs" reaches "/docs/index.html", and anything unmatched, broken or escaping the table falls
// back to "/index.html".
TEST(PageLookup, Cases) {
  struct Case {
    const char* path;
    const char* served_key;
    const char* content_type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/toolbar", "/toolbar.html", "text/html"},
      {"/toolbar.html", "/toolbar.html", "text/html"},
      {"/toolbar.html/", "/toolbar.html", "text/html"},
      {"toolbar.html", "/toolbar.html", "text/html"},
      {"/assets/api-Ab_3-x9Z.js", "/assets/api-Ab_3-x9Z.js", "text/javascript"},
      {"/assets/main-Zz81_q-P.css", "/assets/main-Zz81_q-P.css", "text/css"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets%2Fapi-Ab_3-x9Z.js", "/assets/api-Ab_3-x9Z.js", "text/javascript"},
      {"/assets%5capi-Ab_3-x9Z.js", "/assets/api-Ab_3-x9Z.js", "text/javascript"},
      {"/assets\\api-Ab_3-x9Z.js", "/assets/api-Ab_3-x9Z.js", "text/javascript"},
      {"//assets//./api-Ab_3-x9Z.js", "/assets/api-Ab_3-x9Z.js", "text/javascript"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/assets/../toolbar.html", "/index.html", "text/html"},  // ".." is kept, so no match
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"/broken.html", "/index.html", "text/html"},  // does not decompress: as if missing
      {"/broken", "/index.html", "text/html"},
      {"/%ff%fe", "/index.html", "text/html"},
  };
  const Fixture fixture;
  for (const Case& c : cases) {
    auto page = answer_page_request(fixture.entries, c.path);
    ASSERT_TRUE(page) << c.path << ": " << page.error();
    EXPECT_EQ(page->key, c.served_key) << c.path;
    EXPECT_EQ(page->content_type, c.content_type) << c.path;
    EXPECT_EQ(page->bytes, std::string("content of ") + c.served_key) << c.path;
  }
}

TEST(PageLookup, PagesAreServedAsValidText) {
  const Fixture fixture;
  auto page = answer_page_request(fixture.entries, "/latin1.html");
  ASSERT_TRUE(page);
  // The byte that is not valid UTF-8 comes back as the three-byte encoding of the Unicode
  // replacement character, so every served page is valid UTF-8.
  EXPECT_EQ(page->bytes, "caf\xef\xbf\xbd ok");
}

// The fallback needs an index that decompresses. With a broken index, a page found directly is
// still served, but any request that would fall back fails, and so does every request against an
// empty table.
TEST(PageLookup, NotFoundOnlyWithoutAnIndex) {
  const auto broken_index = std::vector<std::uint8_t>{1, 2, 3};
  const auto toolbar = compress("toolbar");
  const std::vector<PageEntry> table = {{"/index.html", broken_index}, {"/toolbar.html", toolbar}};
  EXPECT_TRUE(answer_page_request(table, "/toolbar"));
  EXPECT_FALSE(answer_page_request(table, "/"));
  EXPECT_FALSE(answer_page_request(table, "/assets/missing.js"));
  EXPECT_FALSE(answer_page_request({}, "/"));
}

// Each window's page and the root must come from the built-in table as HTML carrying the program's
// title.
TEST(PageLookup, EmbeddedTableServesItsPages) {
  for (const char* page : {"/", "/toolbar.html", "/overlay.html", "/dashboard.html",
                           "/settings.html", "/index.html"}) {
    auto served = answer_page_request(embedded_pages(), page);
    ASSERT_TRUE(served) << page;
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_NE(served->bytes.find("<title>Vantrel"), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace vantrel
