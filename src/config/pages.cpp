/*
 * Serves the built pages from the embedded table of Brotli-compressed files. A request path is
 * percent-decoded, made valid UTF-8 and normalised into a key of '/'-joined components. serve_key
 * then looks the key up, decompresses the entry on each request and labels it by extension.
 * answer_page_request tries the name as given, then with ".html", then as a folder's index.html,
 * and finally the root index.html.
 */
#include "config/pages.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace vantrel {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as written, so "%zz" stays "%zz" while "%41"
    // becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string make_key(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view component = name.substr(start, end - start);
    // Both slash kinds split the name, and empty and "." components are dropped, so "a//./b\c"
    // becomes "/a/b/c".
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  // An empty name, or one made only of slashes and dots, gives the root key "/".
  return key.empty() ? "/" : key;
}

std::string content_type_of(std::string_view key) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type types[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
      {".woff2", "font/woff2"},  {".ico", "image/x-icon"},
  };
  for (const Type& type : types) {
    // The first suffix match wins; any extension not listed is served as application/octet-stream.
    if (key.ends_with(type.extension)) {
      return std::string(type.type);
    }
  }
  return "application/octet-stream";
}

std::optional<ServedPage> serve_key(PageTable table, const std::string& key) {
  // A linear search comparing each entry's key with the normalised key.
  auto entry = std::ranges::find(table, std::string_view(key), &PageEntry::key);
  if (entry == table.end()) {
    return std::nullopt;
  }
  auto bytes = decompress_brotli(entry->compressed);
  if (!bytes) {
    return std::nullopt;
  }
  ServedPage page{key, content_type_of(key), std::move(*bytes)};
  if (key.ends_with(".html")) {
    // HTML bytes are made valid UTF-8 before serving; every other type is served exactly as
    // decompressed.
    page.bytes = to_valid_utf8(page.bytes);
  }
  return page;
}

}  // namespace

std::expected<std::string, std::string> decompress_brotli(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return std::unexpected("Failed to decompress page: out of memory");
  }
  std::string out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::uint8_t buffer[64 * 1024];
  while (true) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the decoder wrote in this round is appended before the result is judged, so output
    // from the final call is kept.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      return out;
    }
    // All input consumed without the stream ending means truncated data; the remaining case,
    // needing more output, loops with a fresh buffer.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return std::unexpected("Failed to decompress page: truncated data");
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      return std::unexpected(std::string("Failed to decompress page: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

std::expected<ServedPage, std::string> answer_page_request(PageTable table, std::string_view path) {
  if (path.ends_with('/')) {
    // Only one trailing slash is removed, so "docs/" looks up "docs", then "docs.html", then
    // "docs/index.html".
    path.remove_suffix(1);
  }
  std::string name = to_valid_utf8(percent_decode(path));
  if (name.empty()) {
    // An empty path serves index.html.
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }

  // Example: "about" tries "/about", "/about.html", "/about/index.html" and then "/index.html".
  // Because of the last fallback, any miss is answered with the root index whenever that index
  // decompresses.
  for (const std::string& candidate : {make_key(name), make_key(name + ".html"),
                                       make_key(name + "/index.html"), make_key("index.html")}) {
    if (auto page = serve_key(table, candidate)) {
      return std::move(*page);
    }
  }
  return std::unexpected("page " + std::string(path) + " not found");
}

}  // namespace vantrel
