#include "bridge/reply.h"

#include <nlohmann/json.hpp>

namespace vantrel {

std::string to_json_text(std::nullptr_t) {
  return "null";
}

std::string to_json_text(bool value) {
  return value ? "true" : "false";
}

std::string to_json_text(const std::string& text) {
  // Replacing invalid UTF-8 keeps a reply from failing on a file name the
  // system did not write in UTF-8.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const Bytes& bytes) {
  return write_byte_array(bytes);
}

std::string to_json_text(const std::vector<Bytes>& list) {
  return write_byte_array_list(list);
}

}  // namespace vantrel
