#include "shell_core/service_origin.h"

#include <glib.h>

namespace vantrel {

std::optional<std::string> cors_allow_pattern(std::string_view base_url) {
  GUri* uri = g_uri_parse(std::string(base_url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) {
    return std::nullopt;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  std::optional<std::string> pattern;
  if ((scheme == "http" || scheme == "https") && host && *host) {
    char* lowered = g_ascii_strdown(host, -1);
    const std::string name(lowered);
    g_free(lowered);
    // A "*" would widen the pattern to other hosts.
    // Without the port: WebKit's patterns hold none, so every port of the host is
    // allowed.
    if (name.find('*') == name.npos) {
      pattern = scheme + "://" + (name.find(':') == name.npos ? name : "[" + name + "]") + "/*";
    }
  }
  g_uri_unref(uri);
  return pattern;
}

}  // namespace vantrel
