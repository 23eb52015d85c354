// Arbitrary page requests with byte buffers beside them, as the carrier delivers
// them: through the request parser, the placing of each buffer among the command's
// arguments, and the writing of the buffers back into the text.
//
// The input is the buffers, then the text: its first byte gives how many buffers
// (up to 7), the next one byte per buffer gives its size, then come their bytes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "shell_core/bridge_protocol.h"
#include "shell_core/carried_bytes.h"

namespace {

std::vector<vantrel::Bytes> take_buffers(std::string_view& input) {
  std::vector<vantrel::Bytes> buffers;
  if (input.empty()) {
    return buffers;
  }
  const std::size_t count = static_cast<std::uint8_t>(input.front()) % 8;
  input.remove_prefix(1);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count && !input.empty(); ++i) {
    sizes.push_back(static_cast<std::uint8_t>(input.front()));
    input.remove_prefix(1);
  }
  for (const std::size_t size : sizes) {
    const std::size_t taken = std::min(size, input.size());
    buffers.emplace_back(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
    input.remove_prefix(taken);
  }
  return buffers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<vantrel::Bytes> buffers = take_buffers(input);
  const std::string_view text = input;
  auto request = vantrel::parse_bridge_request(text, buffers);
  if (!request) {
    return 0;
  }
  // Every buffer that came is placed once, in the order the text lists them.
  const auto& parts = request->argument_bytes;
  if (parts.size() != buffers.size()) {
    __builtin_trap();
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].bytes || *parts[i].bytes != buffers[i]) {
      __builtin_trap();
    }
  }
  // Written back into a JSON text, the buffers leave it JSON.
  const std::string_view arguments = request->arguments_json;
  if (auto inline_text = vantrel::with_bytes_inline(arguments, parts);
      inline_text && nlohmann::json::accept(arguments) && !nlohmann::json::accept(*inline_text)) {
    __builtin_trap();
  }
  (void)vantrel::command_arguments(arguments, parts);
  return 0;
}
