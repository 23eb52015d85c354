/*
 * Checks the target against the open-URL rule, then hands it to GIO's default-handler launch,
 * turning a launch failure into an error text that names the URI.
 */
#include "shell/shell_open.h"

#include <gio/gio.h>

#include "config/open_url.h"

namespace vantrel {

std::expected<void, std::string> open_in_browser(std::string_view target) {
  if (auto allowed = check_open_target(target); !allowed) {
    return allowed;
  }
  const std::string uri(target);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = "Failed to open " + uri + ": " + error->message;
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace vantrel
