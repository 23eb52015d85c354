#pragma once

#include <cstdlib>

namespace vantrel {

// Whether the test runs inside tools/with-display, whose session bus and unlocked
// keyring are private to the run. Tests of the real keyring run only there, so they
// never touch the keyring of the person running them.
inline bool inside_test_session() {
  return std::getenv("VANTREL_TEST_SESSION") && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace vantrel
