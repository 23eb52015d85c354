// Arbitrary request paths through the page lookup over the fixture pages' table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "config/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::PageTable table = vantrel::embedded_pages();
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto page = vantrel::answer_page_request(table, path);
  if (!page) {
    return 0;
  }
  // Only files of the table are ever served, and pages as valid UTF-8.
  const bool listed = std::ranges::any_of(
      table, [&](const vantrel::PageEntry& entry) { return entry.key == page->key; });
  if (!listed || page->content_type.empty() ||
      (page->key.ends_with(".html") && !vantrel::is_valid_utf8(page->bytes))) {
    __builtin_trap();
  }
  return 0;
}
