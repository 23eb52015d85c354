/*
 * Reads the page bridge's requests and writes its replies and the scripts it runs in pages. A
 * request is read in two steps: read_bridge_header checks the text against the sizes of the byte
 * values sent with it, and parse_bridge_request then moves those buffers into the parts the text
 * lists.
 */
#include "shell_core/bridge_protocol.h"

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "json/json_scan.h"
#include "json/json_text.h"

namespace vantrel {

std::expected<BridgeRequest, std::string> read_bridge_header(std::string_view text,
                                                             std::span<const std::size_t> sizes) {
  auto members = scan_json_object(text);
  if (!members) {
    return std::unexpected(std::move(members.error()));
  }
  const std::string_view* command = members->find("cmd");
  if (!command) {
    return std::unexpected("missing cmd");
  }
  auto name = read_text(*command);
  if (!name) {
    return std::unexpected("cmd: " + name.error());
  }
  const std::string_view* arguments = members->find("args");
  // "args" stays the member's own unparsed slice, and a missing one reads as an empty object.
  BridgeRequest request{std::move(*name), arguments ? *arguments : std::string_view("{}"), {}};
  const std::string_view* listed = members->find("bytes");
  // With no "bytes" list and no buffers there are no parts to check. A list with no buffers, or
  // buffers with no list (read as "[]"), fails in read_parts on the count, as in "0 byte values
  // declared, 2 sent".
  if (!listed && sizes.empty()) {
    return request;
  }
  auto parts = read_parts(listed ? *listed : "[]", "args", sizes);
  if (!parts) {
    return std::unexpected(std::move(parts.error()));
  }
  request.argument_bytes = std::move(*parts);
  return request;
}

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text,
                                                               std::vector<Bytes> buffers) {
  std::vector<std::size_t> sizes;
  for (const Bytes& buffer : buffers) {
    sizes.push_back(buffer.size());
  }
  auto request = read_bridge_header(text, sizes);
  if (!request) {
    return std::unexpected("invalid bridge request: " + request.error());
  }
  // read_parts matched the list's length to the buffers', so every index has a part.
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    request->argument_bytes[i].bytes = std::make_shared<Bytes>(std::move(buffers[i]));
  }
  return request;
}

// A value is JSON text already, perhaps megabytes of it: it is spliced into the reply,
// never parsed again.
std::string carried_ok_reply(std::string_view value_json, std::span<const BytePart> parts) {
  std::string reply = "{\"ok\":";
  // value_json is spliced in as it is, and each part's path is listed from the root "ok", so a
  // part at ["data"] reads ["ok","data"].
  reply += value_json;
  reply += ",\"bytes\":";
  reply += parts_json(parts, "ok");
  reply += '}';
  return reply;
}

std::string ok_reply(std::string_view value_json) {
  std::string reply;
  // Seven characters wrap the value.
  reply.reserve(value_json.size() + 8);
  reply += "{\"ok\":";
  reply += value_json;
  reply += '}';
  return reply;
}

std::string error_reply(std::string_view text) {
  return compact_json(nlohmann::ordered_json{{"error", text}});
}

std::string deliver_script(std::string_view event, std::string_view payload_json) {
  std::string script;
  script.reserve(payload_json.size() + event.size() + 48);
  // The event name is quoted, but the payload becomes the script's argument verbatim, so it must
  // already be JSON text.
  script += "window.__vantrelShell.deliver(";
  script += json_quoted(event);
  script += ',';
  script += payload_json;
  script += ");";
  return script;
}

std::string deliver_stored_script(std::string_view event, std::uint64_t payload_id) {
  return "window.__vantrelShell.deliverStored(" + json_quoted(event) + "," +
         std::to_string(payload_id) + ");";
}

std::string label_script(std::string_view label) {
  return "window.__vantrelShell = {label: " + json_quoted(label) + "};";
}

std::string_view link_click_script() {
  // The listener runs in the capture phase, so it fires before the page's own handlers. Only an
  // <a> with an href, target _blank and an http, https, mailto or tel URL is kept from the view
  // and sent to the open command. Other clicks, and hrefs the URL parser refuses, go on as usual.
  return R"JS((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.getAttribute('href') || link.target !== '_blank') return;
    let address;
    try { address = new URL(link.href); } catch { return; }
    if (!schemes.includes(address.protocol)) return;
    event.preventDefault();
    window.webkit.messageHandlers.vantrel.postMessage(
      JSON.stringify({cmd: 'plugin:shell|open', args: {path: link.href}}));
  }, true);
})();)JS";
}

}  // namespace vantrel
