// Arbitrary page messages through the bridge's request parser, and arbitrary texts
// through the reply writers that carry them back.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "json/json_text.h"
#include "shell_core/bridge_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto request = vantrel::parse_bridge_request(text)) {
    // The arguments are handed on as a slice of the message itself, or as "{}".
    const std::string_view arguments = request->arguments_json;
    const bool inside = arguments.data() >= text.data() &&
                        arguments.data() + arguments.size() <= text.data() + text.size();
    if (!inside && arguments != "{}") {
      __builtin_trap();
    }
  }
  // Whatever a command or a page names, the reply stays one JSON value.
  if (!nlohmann::json::accept(vantrel::error_reply(text)) ||
      !nlohmann::json::accept(vantrel::ok_reply(vantrel::json_quoted(text)))) {
    __builtin_trap();
  }
  return 0;
}
