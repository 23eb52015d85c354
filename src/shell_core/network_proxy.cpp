/*
 * Builds the web views' proxy settings from the system's answer for each scheme. Only schemes with
 * a real proxy are kept, and with none left there are no settings at all. The ignore list takes
 * the loopback hosts first, then the desktop's list, then the hosts in no_proxy, each host at most
 * once.
 */
#include "shell_core/network_proxy.h"

#include <algorithm>

namespace vantrel {

std::optional<ProxySettings> proxy_settings_keeping_loopback_direct(
    const std::vector<SchemeProxy>& system, const std::vector<std::string>& desktop_ignore_hosts,
    std::string_view no_proxy) {
  ProxySettings settings;
  for (const SchemeProxy& scheme : system) {
    if (!scheme.proxy.empty() && scheme.proxy != "direct://") {
      settings.proxies.push_back(scheme);
    }
  }
  if (settings.proxies.empty()) {
    return std::nullopt;
  }
  auto keep = [&settings](std::string_view host) {
    if (std::ranges::find(settings.ignore_hosts, host) == settings.ignore_hosts.end()) {
      settings.ignore_hosts.emplace_back(host);
    }
  };
  for (const std::string& host : loopback_hosts) {
    keep(host);
  }
  for (const std::string& host : desktop_ignore_hosts) {
    keep(host);
  }
  // Each no_proxy entry is trimmed of spaces and tabs, and blank entries are skipped: " a.example
  // , ,b" gives "a.example" and "b".
  constexpr std::string_view blanks = " \t";
  while (!no_proxy.empty()) {
    const std::size_t comma = no_proxy.find(',');
    std::string_view host = no_proxy.substr(0, comma);
    no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
    const std::size_t first = host.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
      continue;
    }
    host = host.substr(first, host.find_last_not_of(blanks) - first + 1);
    keep(host);
  }
  return settings;
}

}  // namespace vantrel
