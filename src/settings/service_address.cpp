/*
 * Decides whether a web service base URL may receive the token. check_service_address refuses the
 * first problem it finds: a character outside the RFC 3986 set, a scheme other than http or https,
 * a user name before the host, no host that GUri can parse, and then plain http to a host that is
 * not loopback. The helpers test characters, match a case-insensitive prefix and recognise
 * loopback hosts.
 */
#include "settings/service_address.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "json/json_text.h"

namespace vantrel {
namespace {

// What RFC 3986 lets an address hold, escapes included.
bool is_address_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool starts_with_lowered(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char c) { return p == g_ascii_tolower(c); });
}

// Every form of the loopback addresses that a browser reads as one: "localhost",
// ::1 however written, and 127.0.0.0/8 in the number forms inet_aton takes
// ("127.1", "0x7f.0.0.1", "2130706433"), one final dot allowed.
bool is_loopback_host(std::string host) {
  if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) {
    return true;
  }
  in6_addr six{};
  if (inet_pton(AF_INET6, host.c_str(), &six) == 1) {
    return std::memcmp(&six, &in6addr_loopback, sizeof six) == 0;
  }
  if (host.ends_with('.')) {
    host.pop_back();
  }
  in_addr four{};
  // The top byte of the host-order address picks the /8 network: "127.1" gives 0x7F000001, so 127.
  return inet_aton(host.c_str(), &four) != 0 && (ntohl(four.s_addr) >> 24) == 127;
}

}  // namespace

std::expected<void, std::string> check_service_address(std::string_view address) {
  const std::string named = "The web service address " + json_quoted(address);
  if (!std::ranges::all_of(address, is_address_character)) {
    return std::unexpected(named +
                           " holds a character no web address may hold (a space, a control "
                           "character, a backslash or a letter outside ASCII)");
  }
  const bool secure = starts_with_lowered(address, "https://");
  if (!secure && !starts_with_lowered(address, "http://")) {
    return std::unexpected(named + " must begin with https://");
  }
  // The prefix check above guarantees that "//" is present, so this view starts at the authority.
  const std::string_view after_scheme = address.substr(address.find("//") + 2);
  if (after_scheme.substr(0, after_scheme.find_first_of("/?#")).find('@') !=
      std::string_view::npos) {
    return std::unexpected(named + " must not carry a user name or password");
  }
  GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  // The host string belongs to uri, so it is copied before the unref.
  const std::string host_name = host ? host : "";
  if (uri) {
    g_uri_unref(uri);
  }
  if (host_name.empty()) {
    return std::unexpected(named + " is not a web address with a host name");
  }
  if (!secure && !is_loopback_host(host_name)) {
    return std::unexpected(named +
                           " would carry the token unencrypted: use https (plain http only to "
                           "localhost, 127.x.x.x or [::1])");
  }
  return {};
}

}  // namespace vantrel
