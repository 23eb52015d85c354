#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The web views' way out: through the user's proxy, but never for this computer.
// Plain http is allowed to loopback only because such a request stays on the
// machine; a proxy would carry it, and the token with it, elsewhere in clear text.
namespace vantrel {

// The hosts every request of this computer's own goes to directly.
inline const std::vector<std::string> loopback_hosts = {"localhost", "127.0.0.0/8", "::1"};

// An address of no host of ours, whose way out shows the proxy that the user's
// settings give the rest of the world.
inline constexpr std::string_view proxy_probe_host = "vantrel-proxy-probe.example";

struct SchemeProxy {
  std::string scheme;  // "http", "https"
  std::string proxy;   // as the system's resolver gives it; "direct://" for none
};

struct ProxySettings {
  std::vector<SchemeProxy> proxies;  // only the schemes that go through one
  std::vector<std::string> ignore_hosts;
};

// The settings that keep the user's proxy of each scheme (the system's answer for
// the probe host) and the user's own exceptions (the desktop's ignore list when the
// desktop's settings gave the proxy, and `no_proxy`, hosts separated by commas), each
// host once, and send loopback past every proxy; none when no scheme has a proxy.
std::optional<ProxySettings> proxy_settings_keeping_loopback_direct(
    const std::vector<SchemeProxy>& system, const std::vector<std::string>& desktop_ignore_hosts,
    std::string_view no_proxy);

}  // namespace vantrel
