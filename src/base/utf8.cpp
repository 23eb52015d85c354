#include "base/utf8.h"

#include <glib.h>

namespace vantrel {

// GLib takes a NUL byte for the end of a text and so for an invalid one, where here it
// is a character like any other (SQLite and files hand texts that may hold one): each
// piece between NULs is checked and repaired alone.

bool is_valid_utf8(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (;;) {
    const char* stop = nullptr;
    if (g_utf8_validate_len(at, static_cast<gsize>(end - at), &stop)) {
      return true;
    }
    if (*stop != '\0') {
      return false;
    }
    at = stop + 1;
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  if (bytes.empty()) {
    return out;
  }
  out.reserve(bytes.size());
  for (std::size_t start = 0;;) {
    const std::size_t nul = bytes.find('\0', start);
    const std::string_view piece =
        bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
    out += valid;
    g_free(valid);
    if (nul == std::string_view::npos) {
      return out;
    }
    out += '\0';
    start = nul + 1;
  }
}

}  // namespace vantrel
