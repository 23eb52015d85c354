/*
 * Checks JSON syntax without building a document. A Scanner moves a pointer pair over the text,
 * and each skip method moves it past one token or value; on a grammar error it returns a message
 * and leaves the pointer where it stopped. measure_json_value uses it to find how many bytes the
 * leading value spans, or the offset of a failure. scan_json_object walks one top-level object
 * itself and records each member's decoded name with the raw slice of its value, in text order and
 * with duplicates kept. Every result points into the caller's text, which must outlive it.
 */
#include "json/json_scan.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "json/json_text.h"

namespace vantrel {
namespace {

// Deeper nesting than any request of ours needs; it keeps hostile input from
// exhausting the stack.
constexpr int max_depth = 128;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Scanner {
 public:
  // Nothing is copied: both pointers point into the caller's text.
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void skip_space() {
    while (at_ < end_ && is_json_space(*at_)) {
      ++at_;
    }
  }
  bool done() const { return at_ >= end_; }
  // There is no bound check here; each caller tests done() first.
  char peek() const { return *at_; }
  const char* position() const { return at_; }
  void advance() { ++at_; }

  // depth counts the containers already entered: 0 from measure_json_value, and 1 for a member
  // value of the object scan_json_object walks.
  std::expected<void, std::string> skip_value(int depth) {
    skip_space();
    if (done()) {
      return fail("unexpected end of input");
    }
    switch (peek()) {
      case '"':
        return skip_string();
      case '{':
        return skip_container(depth, '}');
      case '[':
        if (skip_number_array()) {
          return {};
        }
        return skip_container(depth, ']');
      case 't':
        return skip_literal("true");
      case 'f':
        return skip_literal("false");
      case 'n':
        return skip_literal("null");
      // Anything else is tried as a number, so a stray letter such as `x` is refused there as
      // "invalid value".
      default:
        return skip_number();
    }
  }

  std::expected<void, std::string> skip_string() {
    // Entered on the opening quote. Bytes of 0x80 and above pass unchecked; only control
    // characters below 0x20 are refused.
    ++at_;
    while (at_ < end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return {};
      }
      if (c < 0x20) {
        return fail("control character in string");
      }
      if (c == '\\') {
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        ++at_;
        if (done()) {
          break;
        }
        const char escaped = *at_;
        if (escaped == 'u') {
          // at_ is on the 'u', so the four hex digits are at_[1] to at_[4]; after the += 4, the
          // shared ++at_ below steps past the last of them.
          for (int i = 1; i <= 4; ++i) {
            if (at_ + i >= end_ || !is_hex(at_[i])) {
              return fail("invalid \\u escape");
            }
          }
          at_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
          return fail("invalid escape in string");
        }
      }
      ++at_;
    }
    return fail("unterminated string");
  }

  // The position is left unchanged, and measure_json_value reports it as the failure's offset.
  std::expected<void, std::string> fail(const std::string& what) const {
    return std::unexpected(what);
  }

 private:
  // Byte arrays are most of what crosses the boundary. An array holding nothing but
  // digits, commas and blanks cannot nest, so its end is the next ']'; it is passed
  // over in one vectorisable sweep. Its element grammar is left to the reader of
  // that argument (an ignored member is never read). Anything else takes the
  // general walk from the same place.
  bool skip_number_array() {
    // `[]` and `[ ]` take this path too, with nothing but blanks between the brackets. A ']' found
    // inside a later string still has a quote between it and the '[', so the sweep declines it.
    const auto* open = at_ + 1;
    const void* close = std::memchr(open, ']', static_cast<std::size_t>(end_ - open));
    if (!close) {
      return false;
    }
    const auto* last = static_cast<const char*>(close);
    bool plain = true;
    for (const char* at = open; at < last; ++at) {
      plain &= is_plain_array_char(*at);
    }
    if (!plain) {
      return false;
    }
    at_ = last + 1;
    return true;
  }

  static bool is_plain_array_char(char c) { return is_digit(c) || c == ',' || is_json_space(c); }

  std::expected<void, std::string> skip_literal(std::string_view word) {
    // A word cut short by the end of the text, such as `tru`, fails here; letters that follow a
    // whole word are left for the caller, which refuses them.
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return fail("invalid literal");
    }
    at_ += word.size();
    return {};
  }

  std::expected<void, std::string> skip_number() {
    if (peek() == '-') {
      ++at_;
    }
    if (done() || !is_digit(peek())) {
      return fail("invalid value");
    }
    // A leading zero stands alone: for `01` only the `0` is passed, so measure_json_value returns
    // 1, and inside a container the `1` fails as "expected ',' or a closing bracket".
    if (peek() == '0') {
      ++at_;
    } else {
      while (!done() && is_digit(peek())) {
        ++at_;
      }
    }
    if (!done() && peek() == '.') {
      ++at_;
      // A fraction or an exponent needs at least one digit, so `1.` and `1e` are refused.
      if (done() || !is_digit(peek())) {
        return fail("invalid number");
      }
      while (!done() && is_digit(peek())) {
        ++at_;
      }
    }
    if (!done() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!done() && (peek() == '+' || peek() == '-')) {
        ++at_;
      }
      if (done() || !is_digit(peek())) {
        return fail("invalid number");
      }
      while (!done() && is_digit(peek())) {
        ++at_;
      }
    }
    return {};
  }

  std::expected<void, std::string> skip_container(int depth, char close) {
    // The check comes before stepping in, so from depth 0 up to 128 nested containers pass and the
    // 129th is refused.
    if (depth >= max_depth) {
      return fail("nesting too deep");
    }
    ++at_;
    skip_space();
    if (!done() && peek() == close) {
      ++at_;
      return {};
    }
    for (;;) {
      // In an object each value needs a quoted name and a colon before it; in an array the value
      // comes at once.
      if (close == '}') {
        skip_space();
        if (done() || peek() != '"') {
          return fail("expected a member name");
        }
        if (auto key = skip_string(); !key) {
          return key;
        }
        skip_space();
        if (done() || peek() != ':') {
          return fail("expected ':'");
        }
        ++at_;
      }
      if (auto value = skip_value(depth + 1); !value) {
        return value;
      }
      skip_space();
      if (done()) {
        return fail("unexpected end of input");
      }
      // After a comma the loop expects another member, so `[1,]` fails when `]` is tried as a
      // number, and `{"a":1,}` fails for want of a member name.
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() == close) {
        ++at_;
        return {};
      }
      return fail("expected ',' or a closing bracket");
    }
  }

  const char* at_;
  const char* end_;
};

std::expected<std::string, std::string> decode_key(std::string_view quoted) {
  // quoted still holds both quotes, as skip_string left them.
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  // Without a backslash the inner bytes are the name itself; with one, nlohmann's parser decodes
  // the escapes, turning `"a\tb"` into a, tab, b.
  if (inner.find('\\') == std::string_view::npos) {
    return std::string(inner);
  }
  // Exceptions are off, so a failed parse yields a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(quoted, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_string()) {
    return std::unexpected("invalid member name");
  }
  return parsed.get<std::string>();
}

}  // namespace

const std::string_view* JsonMembers::find(std::string_view key) const {
  // The search runs from the end, so the last duplicate wins; the pointer leads into members and
  // stays valid only while members is unchanged.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) {
      return &it->second;
    }
  }
  return nullptr;
}

std::expected<JsonMembers, std::string> scan_json_object(std::string_view json) {
  Scanner scanner(json);
  scanner.skip_space();
  if (scanner.done() || scanner.peek() != '{') {
    return std::unexpected("the arguments are not a JSON object");
  }
  scanner.advance();
  JsonMembers result;
  scanner.skip_space();
  if (!scanner.done() && scanner.peek() == '}') {
    scanner.advance();
  } else {
    for (;;) {
      scanner.skip_space();
      if (scanner.done() || scanner.peek() != '"') {
        return std::unexpected("invalid arguments: expected a member name");
      }
      const char* key_start = scanner.position();
      if (auto key = scanner.skip_string(); !key) {
        return std::unexpected("invalid arguments: " + key.error());
      }
      // The slice spans both quotes, which is the form decode_key expects.
      auto key = decode_key(std::string_view(key_start, scanner.position() - key_start));
      if (!key) {
        return std::unexpected("invalid arguments: " + key.error());
      }
      scanner.skip_space();
      if (scanner.done() || scanner.peek() != ':') {
        return std::unexpected("invalid arguments: expected ':'");
      }
      scanner.advance();
      scanner.skip_space();
      // White space has been skipped, so the slice starts on the value; skip_value stops on its
      // last byte, so no trailing space is taken.
      const char* value_start = scanner.position();
      if (auto value = scanner.skip_value(1); !value) {
        return std::unexpected("invalid arguments: " + value.error());
      }
      // Duplicate names are all kept in order; find picks the last.
      result.members.emplace_back(std::move(*key),
                                  std::string_view(value_start, scanner.position() - value_start));
      scanner.skip_space();
      if (scanner.done()) {
        return std::unexpected("invalid arguments: unexpected end of input");
      }
      if (scanner.peek() == ',') {
        scanner.advance();
        continue;
      }
      if (scanner.peek() == '}') {
        scanner.advance();
        break;
      }
      return std::unexpected("invalid arguments: expected ',' or '}'");
    }
  }
  // Only white space may follow the closing '}'.
  scanner.skip_space();
  if (!scanner.done()) {
    return std::unexpected("invalid arguments: trailing characters");
  }
  return result;
}

std::expected<std::size_t, JsonScanFailure> measure_json_value(std::string_view text) {
  Scanner scanner(text);
  auto value = scanner.skip_value(0);
  // The count runs from the start of the text, leading white space included. On failure it is
  // where the scan stopped: 5 for `  [1,x]`.
  const auto offset = static_cast<std::size_t>(scanner.position() - text.data());
  if (!value) {
    return std::unexpected(JsonScanFailure{std::move(value.error()), offset});
  }
  return offset;
}

std::string describe_json_value(std::string_view value) {
  if (value.empty()) {
    return "nothing";
  }
  // The kind is decided by the first character alone.
  switch (value.front()) {
    case 'n':
      return "null";
    case 't':
    case 'f':
      return "boolean `" + std::string(value) + "`";
    case '"':
      return "a string";
    case '[':
      return "an array";
    case '{':
      return "an object";
    default:
      break;
  }
  // A number counts as floating point when it holds '.', 'e' or 'E': `1e3` gives "floating point
  // `1e3`" and `-5` gives "integer `-5`".
  const bool fractional = value.find_first_of(".eE") != std::string_view::npos;
  // Long numbers are cut so an error text stays one readable line.
  const std::string shown(value.substr(0, 40));
  return (fractional ? "floating point `" : "integer `") + shown + "`";
}

}  // namespace vantrel
