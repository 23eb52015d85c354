#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "shell/carrier_wire.h"

namespace vantrel {

using carrier_wire::max_carried_bytes;

struct CarrierRequest {
  std::string header;
  std::vector<Bytes> buffers;
};

// The header and the bytes of each memory file of one carrier request, or why they
// cannot be taken. A web process is not trusted to say the truth about its files: each
// must be sealed as the carrier seals it, all of them together may hold no more than
// the bound, and the header must list them as they are, all of which is checked
// before a byte is read.
std::expected<CarrierRequest, std::string> read_carrier_request(WebKitUserMessage* message);

}  // namespace vantrel
