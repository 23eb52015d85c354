/*
 * Turns the basic reply values into JSON text: null and booleans as literals, a text quoted, and
 * bytes or lists of bytes through the byte-array writers.
 */
#include "bridge/reply.h"

#include "json/json_text.h"

namespace vantrel {

std::string to_json_text(std::nullptr_t) {
  return "null";
}

std::string to_json_text(bool value) {
  return value ? "true" : "false";
}

std::string to_json_text(const std::string& text) {
  return json_quoted(text);
}

std::string to_json_text(const Bytes& bytes) {
  return write_byte_array(bytes);
}

std::string to_json_text(const std::vector<Bytes>& list) {
  return write_byte_array_list(list);
}

}  // namespace vantrel
