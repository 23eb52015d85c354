/*
 * Writes command results as JSON text and builds CommandReply values that keep byte buffers as
 * buffers until a caller asks for text through json_text. The of_bytes and of_byte_list factories
 * start from an empty json string and then set form, so form, not json, tells which member holds
 * the answer.
 */
#include "commands/reply.h"

#include "json/byte_json.h"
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

CommandReply CommandReply::of_bytes(Bytes bytes) {
  CommandReply answer("");
  answer.form = Form::bytes;
  answer.buffers.push_back(std::move(bytes));
  return answer;
}

CommandReply CommandReply::of_byte_list(std::vector<Bytes> list) {
  CommandReply answer("");
  answer.form = Form::byte_list;
  answer.buffers = std::move(list);
  return answer;
}

std::string json_text(CommandReply reply) {
  switch (reply.form) {
    case CommandReply::Form::bytes:
      // A reply made by of_bytes always carries exactly one buffer, so front() reads that buffer
      // and never an empty vector.
      return write_byte_array(reply.buffers.front());
    case CommandReply::Form::byte_list:
      return write_byte_array_list(reply.buffers);
    case CommandReply::Form::json:
      break;
  }
  // Reached only for Form::json; the reply was taken by value, so its text is moved out instead of
  // copied.
  return std::move(reply.json);
}

CommandAnswer reply(std::expected<Bytes, std::string>&& result) {
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  return CommandReply::of_bytes(std::move(*result));
}

CommandReply bytes_reply(std::optional<Bytes> bytes) {
  // An absent optional answers the JSON text "null" in json form, not an empty byte buffer.
  return bytes ? CommandReply::of_bytes(std::move(*bytes)) : CommandReply("null");
}

CommandReply bytes_reply(std::vector<Bytes> list) {
  return CommandReply::of_byte_list(std::move(list));
}

}  // namespace vantrel
