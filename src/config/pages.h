#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// One file of the built pages, Brotli-compressed; the key is its absolute path under
// the pages' origin ("/assets/toolbar-3fA9_x1c.js").
struct PageEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

using PageTable = std::span<const PageEntry>;

// The table generated from the page build at build time.
PageTable embedded_pages();

struct ServedPage {
  std::string key;  // the entry actually served, which may be a fallback
  std::string content_type;
  std::string bytes;
};

// Answers a request path (without query or fragment): the file itself, else
// "<name>.html", "<name>/index.html" and finally "/index.html". Files are
// decompressed per request; one that does not decompress counts as missing.
std::expected<ServedPage, std::string> answer_page_request(PageTable table, std::string_view path);

std::expected<std::string, std::string> decompress_brotli(std::span<const std::uint8_t> data);

}  // namespace vantrel
