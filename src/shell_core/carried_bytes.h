#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "commands/arguments.h"
#include "commands/reply.h"

// Byte values that travel beside a JSON text rather than inside it, as the page
// bridge's carrier moves them: each value's place in the text holds null, and its path
// says where that place is.
namespace vantrel {

// Member names and element indexes, from the top of the value.
using BytePath = std::vector<std::variant<std::string, std::size_t>>;

struct BytePart {
  BytePath at;
  std::shared_ptr<Bytes> bytes;
};

struct JsonWithBytes {
  std::string json;
  std::vector<BytePart> parts;
};

// A command's answer: a bytes answer is one part at the top, a list one per element.
JsonWithBytes carried(CommandReply reply);

// Refused unless every part has a place in the text that holds null.
std::expected<void, std::string> check_places(std::string_view json,
                                              std::span<const BytePart> parts);

// The JSON text with each part written in its place as an array of numbers, for a
// reader of text.
std::expected<std::string, std::string> with_bytes_inline(std::string_view json,
                                                          std::span<const BytePart> parts);

// The parts whose path starts with `key`, with that step taken off; the others stay.
std::vector<BytePart> take_parts_under(std::vector<BytePart>& parts, std::string_view key);

// The list a carrier's header gives of its byte values, in the order they travel:
// [{"at": [<root>, ...path], "size": n}, ...].
std::string parts_json(std::span<const BytePart> parts, std::string_view root);

// Reads that list for buffers of these sizes, which came with it; each path must
// start with `root`, which is taken off. The parts come without their bytes, which
// need not have been read yet.
std::expected<std::vector<BytePart>, std::string> read_parts(std::string_view parts_json,
                                                             std::string_view root,
                                                             std::span<const std::size_t> sizes);

// A program command's arguments as the dispatcher reads them: a part that is a whole
// argument, or every element of one, stays raw; any other is written into the text.
struct CommandArguments {
  std::string json;
  RawArguments raw;
};
std::expected<CommandArguments, std::string> command_arguments(std::string_view json,
                                                               std::vector<BytePart> parts);

}  // namespace vantrel
