#include "base/random_id.h"

#include <uuid/uuid.h>

namespace vantrel {

std::string random_uuid_v4() {
  uuid_t value;
  uuid_generate_random(value);
  char text[37];
  uuid_unparse_lower(value, text);
  return std::string(text, 36);
}

}  // namespace vantrel
