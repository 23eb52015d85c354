/*
 * Moves byte values between a JSON text, where each one sits as a null, and the list of paths that
 * places them. Incoming parts are read from a carrier's header by read_parts, checked against the
 * parsed text by find_places, and then either kept raw per argument or written in as arrays of
 * numbers by command_arguments. Outgoing answers become a skeleton of nulls plus parts in carried
 * and are listed by parts_json. Places are matched by node address within one parse, so finding
 * and writing must use the same parsed value.
 */
#include "shell_core/carried_bytes.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "json/byte_json.h"
#include "json/json_text.h"
#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

nlohmann::ordered_json path_json(const BytePath& path) {
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const auto& step : path) {
    std::visit([&](const auto& value) { steps.push_back(value); }, step);
  }
  return steps;
}

std::string path_text(const BytePath& path) {
  return compact_json(path_json(path));
}

// The place of each part in the parsed text, or why one has none.
std::expected<std::map<const Json*, const BytePart*>, std::string> find_places(
    const Json& value, std::span<const BytePart> parts) {
  std::map<const Json*, const BytePart*> places;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A name step only enters an object that holds that member, and an index only enters an array
    // longer than it. Any other step ends the walk with no place.
    const Json* at = &value;
    for (const auto& step : parts[i].at) {
      const Json* next = nullptr;
      if (const auto* name = std::get_if<std::string>(&step)) {
        if (at->is_object() && at->contains(*name)) {
          next = &(*at)[*name];
        }
      } else if (at->is_array() && std::get<std::size_t>(step) < at->size()) {
        next = &(*at)[std::get<std::size_t>(step)];
      }
      at = next;
      if (!at) {
        break;
      }
    }
    // The place must be a null that no other part has taken, so listing ["data"] twice fails on
    // the second. A text that did not parse is a discarded value, neither null nor a container, so
    // every part fails on it.
    if (!at || !at->is_null() || places.contains(at)) {
      return std::unexpected("byte value " + std::to_string(i) + " has no place at " +
                             path_text(parts[i].at));
    }
    places.emplace(at, &parts[i]);
  }
  return places;
}

void write(std::string& out, const Json& value,
           const std::map<const Json*, const BytePart*>& places) {
  // Nodes are matched by address, so `places` must come from this very parsed value.
  if (auto found = places.find(&value); found != places.end()) {
    append_byte_array(out, *found->second->bytes);
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) {
        out += ',';
      }
      first = false;
      out += json_quoted(name);
      out += ':';
      write(out, member, places);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      write(out, value[i], places);
    }
    out += ']';
  } else {
    // Scalars are dumped again, and invalid UTF-8 in a string is replaced rather than thrown on.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::expected<BytePath, std::string> read_path(const nlohmann::json& steps, std::string_view root) {
  // With root "args", the steps ["args","data",0] give the path {"data", 0}. A negative or
  // fractional index is refused, since it is not an unsigned number.
  if (!steps.is_array() || steps.empty() || steps[0] != root) {
    return std::unexpected("a byte value's path must start with \"" + std::string(root) + "\"");
  }
  BytePath path;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].is_string()) {
      path.emplace_back(steps[i].get<std::string>());
    } else if (steps[i].is_number_unsigned()) {
      path.emplace_back(steps[i].get<std::size_t>());
    } else {
      return std::unexpected("a byte value's path holds names and indexes only");
    }
  }
  return path;
}

}  // namespace

// A bytes answer is the text null with one part at the empty path, and it takes only the first
// buffer. A list of three is "[null,null,null]" with parts at 0, 1 and 2.
JsonWithBytes carried(CommandReply reply) {
  JsonWithBytes value;
  switch (reply.form) {
    case CommandReply::Form::json:
      value.json = std::move(reply.json);
      break;
    case CommandReply::Form::bytes:
      value.json = "null";
      value.parts.push_back({{}, std::make_shared<Bytes>(std::move(reply.buffers.front()))});
      break;
    case CommandReply::Form::byte_list:
      value.json = "[";
      for (std::size_t i = 0; i < reply.buffers.size(); ++i) {
        value.json += i ? ",null" : "null";
        value.parts.push_back({{i}, std::make_shared<Bytes>(std::move(reply.buffers[i]))});
      }
      value.json += "]";
      break;
  }
  return value;
}

std::expected<void, std::string> check_places(std::string_view json,
                                              std::span<const BytePart> parts) {
  // With no parts the text is not parsed at all, so any text passes.
  if (parts.empty()) {
    return {};
  }
  const Json value = Json::parse(json, nullptr, false);
  auto places = find_places(value, parts);
  if (!places) {
    return std::unexpected(places.error());
  }
  return {};
}

std::expected<std::string, std::string> with_bytes_inline(std::string_view json,
                                                          std::span<const BytePart> parts) {
  if (parts.empty()) {
    return std::string(json);
  }
  const Json value = Json::parse(json, nullptr, false);
  auto places = find_places(value, parts);
  if (!places) {
    return std::unexpected(places.error());
  }
  // Each byte takes at most four characters (three digits and a comma), plus two for the brackets.
  // So 5 bytes reserve 22, and "[255,255,255,255,255]" is 21.
  std::size_t size = json.size();
  for (const BytePart& part : parts) {
    size += part.bytes->size() * 4 + 2;
  }
  std::string out;
  out.reserve(size);
  write(out, value, *places);
  return out;
}

std::vector<BytePart> take_parts_under(std::vector<BytePart>& parts, std::string_view key) {
  std::vector<BytePart> taken;
  std::erase_if(parts, [&](BytePart& part) {
    const auto* name = part.at.empty() ? nullptr : std::get_if<std::string>(&part.at.front());
    if (!name || *name != key) {
      return false;
    }
    part.at.erase(part.at.begin());
    taken.push_back(std::move(part));
    return true;
  });
  return taken;
}

std::string parts_json(std::span<const BytePart> parts, std::string_view root) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BytePart& part : parts) {
    BytePath at = part.at;
    // A part at {"data"} of 5 bytes under root "ok" lists as {"at":["ok","data"],"size":5}.
    at.insert(at.begin(), std::string(root));
    list.push_back({{"at", path_json(at)}, {"size", part.bytes->size()}});
  }
  return compact_json(list);
}

std::expected<std::vector<BytePart>, std::string> read_parts(std::string_view parts_json,
                                                             std::string_view root,
                                                             std::span<const std::size_t> sizes) {
  const nlohmann::json list = nlohmann::json::parse(parts_json, nullptr, false);
  if (!list.is_array()) {
    return std::unexpected("the byte values' list is not an array");
  }
  if (list.size() != sizes.size()) {
    return std::unexpected(std::to_string(list.size()) + " byte values declared, " +
                           std::to_string(sizes.size()) + " sent");
  }
  std::vector<BytePart> parts;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    if (!entry.is_object() || !entry.contains("at") || !entry.contains("size") ||
        !entry["size"].is_number_unsigned()) {
      return std::unexpected("byte value " + std::to_string(i) + " is not {at, size}");
    }
    const auto declared = entry["size"].get<std::uint64_t>();
    if (declared != sizes[i]) {
      return std::unexpected("byte value " + std::to_string(i) + " declared as " +
                             std::to_string(declared) + " bytes, " + std::to_string(sizes[i]) +
                             " sent");
    }
    auto at = read_path(entry["at"], root);
    if (!at) {
      return std::unexpected("byte value " + std::to_string(i) + ": " + at.error());
    }
    // Bytes are left null here, and parse_bridge_request fills them by index.
    parts.push_back({std::move(*at), nullptr});
  }
  return parts;
}

std::expected<CommandArguments, std::string> command_arguments(std::string_view json,
                                                               std::vector<BytePart> parts) {
  // This check comes first, so every part stands on its own null before the parts are split by
  // argument.
  if (auto placed = check_places(json, parts); !placed) {
    return std::unexpected(placed.error());
  }
  const Json value = Json::parse(json, nullptr, false);
  CommandArguments arguments;
  std::vector<BytePart> written;
  std::map<std::string, std::vector<BytePart>> by_key;
  // Parts are grouped by their first member name, with that step taken off. One at the top, or one
  // opening with an index, cannot be an argument, so it is written into the text.
  for (BytePart& part : parts) {
    const auto* name = part.at.empty() ? nullptr : std::get_if<std::string>(&part.at.front());
    if (!name) {
      written.push_back(std::move(part));
      continue;
    }
    std::string key = *name;
    part.at.erase(part.at.begin());
    by_key[std::move(key)].push_back(std::move(part));
  }
  for (auto& [name, under] : by_key) {
    // whole means the argument itself was the null, as with a single part at ["data"].
    const bool whole = under.size() == 1 && under.front().at.empty();
    // Places are distinct nulls, so as many element parts as elements are all of them.
    const auto member = value.find(name);
    const bool elements =
        member != value.end() && member->is_array() && member->size() == under.size() &&
        std::ranges::all_of(under, [](const BytePart& part) { return part.at.size() == 1; });
    if (whole || elements) {
      // The flag says the argument was a list. For "list": [null,null] with parts at ["list",1]
      // then ["list",0], each buffer lands at its own index, so buffers[0] holds element 0
      // whatever order the parts came in.
      RawBytes raw{std::vector<Bytes>(under.size()), !whole};
      for (BytePart& part : under) {
        const std::size_t index = whole ? 0 : std::get<std::size_t>(part.at.front());
        raw.buffers[index] = std::move(*part.bytes);
      }
      arguments.raw.emplace(name, std::move(raw));
      continue;
    }
    // Any other part under the name, such as ["opts","key"] or one element of a longer array, gets
    // its name back and is written inline.
    for (BytePart& part : under) {
      part.at.insert(part.at.begin(), name);
      written.push_back(std::move(part));
    }
  }
  // Only these parts are written, so raw arguments stay null in the text.
  auto text = with_bytes_inline(json, written);
  if (!text) {
    return std::unexpected(text.error());
  }
  arguments.json = std::move(*text);
  return arguments;
}

}  // namespace vantrel
