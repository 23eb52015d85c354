/*
 * Reads and writes JSON arrays of integers from 0 to 255 as Bytes, and arrays of such arrays.
 * read_array_at is the shared parser: it moves a Cursor past one array and leaves the rest to its
 * callers, which then allow only whitespace to follow. Writing uses a table of each byte's decimal
 * text, built on first use and copied four characters at a time into a buffer sized for the worst
 * case, then trimmed. Errors name the index of the failing element and what was found there.
 */
#include "json/byte_json.h"

#include <array>
#include <cstring>

#include "json/json_text.h"

namespace vantrel {
namespace {

// The half-open range [at, end); peek may be called only when done() is false.
struct Cursor {
  const char* at;
  const char* end;

  void skip_space() {
    while (at < end && is_json_space(*at)) {
      ++at;
    }
  }
  bool done() const { return at >= end; }
  char peek() const { return *at; }
};

// Takes a copy, so the caller's position is unchanged. The token is named from its first character
// only, so "nul" is still called null.
std::string describe_token(Cursor cursor) {
  if (cursor.done()) {
    return "end of input";
  }
  switch (cursor.peek()) {
    case '"':
      return "a string";
    case 'n':
      return "null";
    case 't':
    case 'f':
      return "a boolean";
    case '{':
      return "an object";
    case '[':
      return "an array";
    case '-':
      return "a negative number";
    default:
      return std::string("'") + cursor.peek() + "'";
  }
}

std::expected<Bytes, std::string> element_error(std::size_t index, const std::string& what) {
  return std::unexpected("invalid byte at index " + std::to_string(index) + ": " + what +
                         ", expected an integer from 0 to 255");
}

// Characters below '0' wrap to large unsigned values, so one comparison tests the whole range.
bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') <= 9;
}

// The hot loop: elements are written straight into a buffer sized for the most
// elements the text can hold, digits read without a per-character loop.
std::expected<Bytes, std::string> read_array_at(Cursor& cursor) {
  cursor.skip_space();
  if (cursor.done() || cursor.peek() != '[') {
    return std::unexpected("invalid type: found " + describe_token(cursor) +
                           ", expected an array of bytes");
  }
  ++cursor.at;
  // Every element but an unterminated last one takes two characters ("0," or "0]").
  Bytes bytes(static_cast<std::size_t>(cursor.end - cursor.at) / 2 + 1);
  std::uint8_t* write = bytes.data();
  const char* at = cursor.at;
  const char* const end = cursor.end;
  auto count = [&] { return static_cast<std::size_t>(write - bytes.data()); };
  auto skip_space = [&] {
    while (at < end && is_json_space(*at)) {
      ++at;
    }
  };
  skip_space();
  // An empty array, possibly with whitespace inside.
  if (at < end && *at == ']') {
    cursor.at = at + 1;
    bytes.clear();
    return bytes;
  }
  for (;;) {
    skip_space();
    // An element must start with a digit, so "-1" is refused as a negative number and "+1" as '+'.
    if (at >= end || !is_digit(*at)) {
      Cursor here{at, end};
      return element_error(count(), "found " + describe_token(here));
    }
    const char* start = at;
    unsigned value = 0;
    // The fast path needs four readable characters; shorter tails take the loop below.
    if (end - at >= 4) {
      // Four characters at once, without a branch on the digit count: random
      // bytes mix one, two and three digits, which a branch mispredicts.
      const unsigned d0 = static_cast<unsigned char>(at[0] - '0');
      const unsigned d1 = static_cast<unsigned char>(at[1] - '0');
      const unsigned d2 = static_cast<unsigned char>(at[2] - '0');
      const unsigned d3 = static_cast<unsigned char>(at[3] - '0');
      // Masks rather than conditions: the compiler keeps these free of branches.
      const unsigned two = 0u - static_cast<unsigned>(d1 <= 9);
      const unsigned three = two & (0u - static_cast<unsigned>(d2 <= 9));
      const unsigned v2 = d0 * 10 + d1;
      const unsigned v3 = v2 * 10 + d2;
      value = (d0 & ~two) | (v2 & two & ~three) | (v3 & three);
      at += 1 + (two & 1) + (three & 1);
      // A fourth digit means the number is at least 1000. The rest of its digits are skipped, and
      // 1000 is stored so the range check below refuses it.
      if (three && d3 <= 9) {
        while (at < end && is_digit(*at)) {
          ++at;
        }
        value = 1000;
      }
    } else {
      value = static_cast<unsigned>(*at++ - '0');
      while (at < end && is_digit(*at)) {
        // The value stops growing once it reaches 1000, which avoids overflow while staying above
        // 255.
        value = value < 1000 ? value * 10 + static_cast<unsigned>(*at - '0') : value;
        ++at;
      }
    }
    if (at < end && (*at == '.' || *at == 'e' || *at == 'E')) {
      return element_error(count(), "found a number with a fraction or exponent");
    }
    // "07" is refused, while a lone "0" is accepted.
    if (*start == '0' && at - start > 1) {
      return element_error(count(), "found a number with a leading zero");
    }
    if (value > 255) {
      // The error quotes the digits as written, for example "found 300".
      return element_error(count(),
                           "found " + std::string(start, static_cast<std::size_t>(at - start)));
    }
    *write++ = static_cast<std::uint8_t>(value);
    // A comma right after the digits is taken directly; otherwise whitespace is skipped before
    // looking for ',' or ']'.
    if (at < end && *at == ',') {
      ++at;
      continue;
    }
    skip_space();
    if (at >= end) {
      return std::unexpected("unterminated array of bytes");
    }
    if (*at == ',') {
      ++at;
      continue;
    }
    if (*at == ']') {
      cursor.at = at + 1;
      bytes.resize(count());
      return bytes;
    }
    Cursor here{at, end};
    // An element was just written, so count() is at least 1 here.
    return std::unexpected("invalid array of bytes: found " + describe_token(here) +
                           " after index " + std::to_string(count() - 1));
  }
}

std::expected<void, std::string> expect_end(Cursor& cursor) {
  cursor.skip_space();
  if (!cursor.done()) {
    return std::unexpected("trailing characters after the array");
  }
  return {};
}

// Each byte's decimal text sits in its own 4-character slot, with the unused characters left zero;
// `length` holds 1 to 3.
struct ByteTexts {
  std::array<char, 256 * 4> text{};
  std::array<std::uint8_t, 256> length{};

  ByteTexts() {
    for (unsigned value = 0; value < 256; ++value) {
      const std::string digits = std::to_string(value);
      std::memcpy(&text[value * 4], digits.data(), digits.size());
      length[value] = static_cast<std::uint8_t>(digits.size());
    }
  }
};

const ByteTexts& byte_texts() {
  // Built once on the first call; C++ makes this static's initialisation thread-safe.
  static const ByteTexts texts;
  return texts;
}

}  // namespace

std::expected<Bytes, std::string> read_byte_array(std::string_view json) {
  Cursor cursor{json.data(), json.data() + json.size()};
  auto bytes = read_array_at(cursor);
  if (!bytes) {
    return bytes;
  }
  if (auto end = expect_end(cursor); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return bytes;
}

std::expected<std::vector<Bytes>, std::string> read_byte_array_list(std::string_view json) {
  Cursor cursor{json.data(), json.data() + json.size()};
  cursor.skip_space();
  if (cursor.done() || cursor.peek() != '[') {
    return std::unexpected("invalid type: found " + describe_token(cursor) +
                           ", expected an array of byte arrays");
  }
  ++cursor.at;
  std::vector<Bytes> list;
  cursor.skip_space();
  if (!cursor.done() && cursor.peek() == ']') {
    ++cursor.at;
  } else {
    for (;;) {
      auto bytes = read_array_at(cursor);
      if (!bytes) {
        // The prefix gives the index of the inner array that failed.
        return std::unexpected("image " + std::to_string(list.size()) + ": " + bytes.error());
      }
      list.push_back(std::move(*bytes));
      cursor.skip_space();
      if (cursor.done()) {
        return std::unexpected("unterminated array of byte arrays");
      }
      if (cursor.peek() == ',') {
        ++cursor.at;
        continue;
      }
      if (cursor.peek() == ']') {
        ++cursor.at;
        break;
      }
      return std::unexpected("invalid array of byte arrays: found " + describe_token(cursor));
    }
  }
  if (auto end = expect_end(cursor); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return list;
}

void append_byte_array(std::string& out, const Bytes& bytes) {
  const ByteTexts& texts = byte_texts();
  const std::size_t start = out.size();
  // Worst case "255," per byte plus the brackets; trimmed to the real length below.
  out.resize(start + bytes.size() * 4 + 2);
  char* write = out.data() + start;
  *write++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t value = bytes[i];
    // The whole 4-character slot is copied and `write` then moves only by the digit count. The
    // extra characters are overwritten by the comma that follows, and even the last byte's copy
    // stays within the resized buffer.
    std::memcpy(write, &texts.text[value * 4], 4);
    write += texts.length[value];
    *write++ = ',';
  }
  // Removes the trailing comma; an empty array becomes "[]".
  if (!bytes.empty()) {
    --write;
  }
  *write++ = ']';
  out.resize(static_cast<std::size_t>(write - out.data()));
}

std::string write_byte_array(const Bytes& bytes) {
  std::string out;
  append_byte_array(out, bytes);
  return out;
}

std::string write_byte_array_list(const std::vector<Bytes>& list) {
  // 4 characters per byte plus brackets and a separator per array, enough for every worst-case
  // resize inside append_byte_array, so the string is not reallocated while writing.
  std::size_t total = 2;
  for (const Bytes& bytes : list) {
    total += bytes.size() * 4 + 3;
  }
  std::string out;
  out.reserve(total);
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    append_byte_array(out, list[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace vantrel
