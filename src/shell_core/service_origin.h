#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The web-view allowlist pattern ("scheme://host/*") that lets our pages reach the web
// service at `base_url` although it never allowed our scheme's origin; nothing for an
// address that is not an http or https one with a host. WebKit's patterns hold no
// port (one with a port matches nothing), so every port of the host is allowed.
std::optional<std::string> cors_allow_pattern(std::string_view base_url);

}  // namespace vantrel
