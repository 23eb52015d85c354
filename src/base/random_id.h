#pragma once

#include <string>

namespace vantrel {

// A random UUID of version 4 as 36 lower-case characters in groups of 8-4-4-4-12.
std::string random_uuid_v4();

}  // namespace vantrel
