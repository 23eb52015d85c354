#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "json/byte_json.h"

namespace vantrel {

// The largest byte buffer a page may send, the bound the program's file reads have.
inline constexpr std::size_t max_carried_bytes = std::size_t{512} << 20;

struct CarrierRequest {
  std::string header;
  std::vector<Bytes> buffers;
};

// The header and the bytes of each memory file of one carrier request, or why they
// cannot be taken. A web process is not trusted to say the truth about its files: each
// must be sealed as the carrier seals it, and none may be larger than the bound.
std::expected<CarrierRequest, std::string> read_carrier_request(WebKitUserMessage* message);

}  // namespace vantrel
