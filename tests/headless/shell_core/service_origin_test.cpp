#include "shell_core/service_origin.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ServiceOrigin, AllowlistPatternOfTheBaseUrl) {
  struct Case {
    const char* base_url;
    const char* pattern;  // nullptr: none
  };
  const Case cases[] = {
      {"https://vantrel.example", "https://vantrel.example/*"},
      {"https://vantrel.example/", "https://vantrel.example/*"},
      {"https://api.vantrel.example/v2/", "https://api.vantrel.example/*"},
      {"HTTPS://Vantrel.Example", "https://vantrel.example/*"},
      {"http://127.0.0.1:43117", "http://127.0.0.1/*"},
      {"http://user:secret@vantrel.example:8443/x?y#z", "http://vantrel.example/*"},
      {"http://[::1]:8080", "http://[::1]/*"},
      {"ftp://vantrel.example", nullptr},
      {"vantrel-app://localhost/index.html", nullptr},
      {"file:///etc/passwd", nullptr},
      {"vantrel.example", nullptr},
      {"", nullptr},
      {"https://", nullptr},
      {"https://*.example", nullptr},
      {"https://vantrel.*", nullptr},
  };
  for (const Case& c : cases) {
    const auto pattern = cors_allow_pattern(c.base_url);
    if (c.pattern) {
      ASSERT_TRUE(pattern) << c.base_url;
      EXPECT_EQ(*pattern, c.pattern) << c.base_url;
    } else {
      EXPECT_FALSE(pattern) << c.base_url << " gave " << pattern.value_or("");
    }
  }
}

}  // namespace
}  // namespace vantrel
