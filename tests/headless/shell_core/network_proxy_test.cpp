/*
 * Checks proxy_settings_keeping_loopback_direct against a table of cases, each giving the system's
 * per-scheme proxies, the desktop's ignore list and a no_proxy string. A case expects either no
 * settings at all, or the schemes still proxied plus an ignore list that starts with loopback and
 * then adds the desktop's hosts and the no_proxy hosts in that order, each host once.
 */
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
    std::vector<std::string>
        desktop;  // the desktop's ignore list, when its settings gave the proxy
    std::string no_proxy;
    std::optional<std::vector<std::string>>
        proxied_schemes;  // none: the settings stay the system's
    std::vector<std::string> ignore_hosts;
  };
  const std::vector<Case> cases = {
      {"no proxy anywhere",
       {{"http", "direct://"}, {"https", "direct://"}},
       {"intranet.example"},
       "",
       std::nullopt,
       {}},
      {"both schemes, loopback named again",
       {{"http", "http://proxy:3128"}, {"https", "http://proxy:3128"}},
       {},
       "127.0.0.1,localhost",
       std::vector<std::string>{"http", "https"},
       with({"127.0.0.1"})},
      {"https alone, no desktop list, exceptions with blanks and gaps",
       {{"http", "direct://"}, {"https", "socks5://proxy:1080"}},
       {},
       " .corp.example , ,10.0.0.0/8,",
       std::vector<std::string>{"https"},
       with({".corp.example", "10.0.0.0/8"})},
      {"the desktop's list kept beside loopback and no_proxy, each host once",
       {{"http", "http://proxy:3128"}, {"https", "http://proxy:3128"}},
       {"*.intranet.example", "localhost", "192.168.0.0/16", "::1"},
       "192.168.0.0/16,.corp.example",
       std::vector<std::string>{"http", "https"},
       with({"*.intranet.example", "192.168.0.0/16", ".corp.example"})},
      {"the desktop's list alone",
       {{"http", "http://proxy:3128"}, {"https", "direct://"}},
       {"printer.lan"},
       "",
       std::vector<std::string>{"http"},
       with({"printer.lan"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = proxy_settings_keeping_loopback_direct(c.system, c.desktop, c.no_proxy);
    // ASSERT rather than EXPECT, since the lines below dereference the settings.
    ASSERT_EQ(settings.has_value(), c.proxied_schemes.has_value());
    if (!settings) {
      continue;
    }
    std::vector<std::string> schemes;
    for (const SchemeProxy& proxy : settings->proxies) {
      schemes.push_back(proxy.scheme);
      // Direct schemes are left out of the result, so in the last case only http remains.
      EXPECT_NE(proxy.proxy, "direct://");
    }
    EXPECT_EQ(schemes, *c.proxied_schemes);
    EXPECT_EQ(settings->ignore_hosts, c.ignore_hosts);
  }
}

}  // namespace
}  // namespace vantrel
