#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell_core/carried_bytes.h"

// The text forms of the page bridge: requests `{"cmd": <name>, "args": <object>}`,
// replies `{"ok": <value>}` or `{"error": <text>}`, and the scripts that hand an
// event to a page. On the carrier, byte values travel beside the text, which lists
// them in a member "bytes": `[{"at": ["args", "data"], "size": 5}]`.
namespace vantrel {

struct BridgeRequest {
  std::string command;
  std::string_view arguments_json;       // a slice of the request text; "{}" when absent
  std::vector<BytePart> argument_bytes;  // paths from the argument object
};

// What a request's text says, checked against the sizes of the byte values that came
// with it, in the order it lists them, before they are read: the parts come without
// their bytes. An error says what is wrong, without "invalid bridge request: " before.
std::expected<BridgeRequest, std::string> read_bridge_header(std::string_view text,
                                                             std::span<const std::size_t> sizes);

// A request and the byte values that came with it, in the order its text lists them.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text,
                                                               std::vector<Bytes> buffers = {});

std::string ok_reply(std::string_view value_json);
std::string error_reply(std::string_view text);
// The carrier's header of a value whose byte values travel beside it.
std::string carried_ok_reply(std::string_view value_json, std::span<const BytePart> parts);

// Payloads up to this size travel inside the delivery script; larger ones are stored
// and fetched by the page, because evaluating a multi-megabyte literal costs seconds.
inline constexpr std::size_t inline_payload_limit = 64 * 1024;

std::string deliver_script(std::string_view event, std::string_view payload_json);
std::string deliver_stored_script(std::string_view event, std::uint64_t payload_id);

// Document-start scripts of every page: the window's label, and the click watcher
// that sends links meant for the browser to the shell's open command.
std::string label_script(std::string_view label);
std::string_view link_click_script();

}  // namespace vantrel
