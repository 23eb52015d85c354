#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

// A byte buffer: a PNG, a file's contents, what a page sends or is sent.
using Bytes = std::vector<std::uint8_t>;

}  // namespace vantrel
