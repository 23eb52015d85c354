#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

// Where byte buffers are JSON arrays of numbers (requests without the page bridge's
// byte carrier, byte values nested inside other values, the tests and fuzz targets),
// a 4K screenshot is megabytes of them, so they are read and written by these tight
// loops rather than through a generic JSON document.
namespace vantrel {

// Reads a JSON array whose every element is an integer 0-255 written without sign,
// fraction or exponent. Whitespace around tokens is allowed, as JSON allows it.
std::expected<Bytes, std::string> read_byte_array(std::string_view json);

// Reads a JSON array of such arrays.
std::expected<std::vector<Bytes>, std::string> read_byte_array_list(std::string_view json);

void append_byte_array(std::string& out, const Bytes& bytes);
std::string write_byte_array(const Bytes& bytes);
std::string write_byte_array_list(const std::vector<Bytes>& list);

}  // namespace vantrel
