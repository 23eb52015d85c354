#include "base/random_id.h"

#include <uuid/uuid.h>

namespace vantrel {

// Not g_uuid_string_random: GLib draws it from GRand, a Mersenne Twister that it says
// must not serve where the value should not be guessed, while the device id is to come
// from the system's random source, as libuuid's does (getrandom).
std::string random_uuid_v4() {
  uuid_t value;
  uuid_generate_random(value);
  char text[37];
  uuid_unparse_lower(value, text);
  return std::string(text, 36);
}

}  // namespace vantrel
