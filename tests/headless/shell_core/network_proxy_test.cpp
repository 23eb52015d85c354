#include "shell_core/network_proxy.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(NetworkProxy, LoopbackGoesPastTheUsersProxyAndTheRestThroughIt) {
  const std::vector<std::string> loopback = {"localhost", "127.0.0.0/8", "::1"};
  auto with = [&loopback](std::vector<std::string> more) {
    std::vector<std::string> hosts = loopback;
    hosts.insert(hosts.end(), more.begin(), more.end());
    return hosts;
  };
  struct Case {
    const char* name;
    std::vector<SchemeProxy> system;
    std::string no_proxy;
    std::optional<std::vector<std::string>>
        proxied_schemes;  // none: the settings stay the system's
    std::vector<std::string> ignore_hosts;
  };
  const std::vector<Case> cases = {
      {"no proxy anywhere", {{"http", "direct://"}, {"https", "direct://"}}, "", std::nullopt, {}},
      {"both schemes",
       {{"http", "http://proxy:3128"}, {"https", "http://proxy:3128"}},
       "127.0.0.1,localhost",
       std::vector<std::string>{"http", "https"},
       with({"127.0.0.1", "localhost"})},
      {"https alone, exceptions with blanks and gaps",
       {{"http", "direct://"}, {"https", "socks5://proxy:1080"}},
       " .corp.example , ,10.0.0.0/8,",
       std::vector<std::string>{"https"},
       with({".corp.example", "10.0.0.0/8"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = proxy_settings_keeping_loopback_direct(c.system, c.no_proxy);
    ASSERT_EQ(settings.has_value(), c.proxied_schemes.has_value());
    if (!settings) {
      continue;
    }
    std::vector<std::string> schemes;
    for (const SchemeProxy& proxy : settings->proxies) {
      schemes.push_back(proxy.scheme);
      EXPECT_NE(proxy.proxy, "direct://");
    }
    EXPECT_EQ(schemes, *c.proxied_schemes);
    EXPECT_EQ(settings->ignore_hosts, c.ignore_hosts);
  }
}

}  // namespace
}  // namespace vantrel
