#include "settings/service_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

// The pages decide on the same table (web/test/service-address.test.js): the two
// parsers must agree on every address.
nlohmann::json address_table() {
  std::ifstream in(VANTREL_SOURCE_DIR "/tests/fixtures/service-addresses.json");
  return nlohmann::json::parse(in);
}

TEST(ServiceAddress, DecidesOnTheParsedAddress) {
  const nlohmann::json table = address_table();
  ASSERT_GT(table.size(), 40u);
  for (const nlohmann::json& row : table) {
    const std::string address = row[0];
    SCOPED_TRACE(address);
    const auto checked = check_service_address(address);
    if (row[1].is_null()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), row[1].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace vantrel
