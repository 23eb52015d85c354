/*
 * Recognises a link of the program's schemes among launch arguments, broadcasts links as deep-link
 * events, and reacts to auth links by bringing an existing window forward. URLs are parsed with
 * GLib's GUri and held by a unique_ptr whose deleter drops the reference. A second launch goes
 * through focus_toolbar_on_second_launch, which emits any link it finds. The event's listener,
 * on_deep_link_urls, then hands each URL to handle_deep_link.
 */
#include "desktop/instance.h"

#include <glib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "desktop/windows.h"
#include "json/json_text.h"

namespace vantrel {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPointer = std::unique_ptr<GUri, UriUnref>;

// Percent-encodings stay as written, so "%2Fauth" is not taken for "/auth".
UriPointer parse_url(const std::string& text) {
  // No error is requested; a text that does not parse gives a null pointer, which every caller
  // checks.
  return UriPointer(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

bool is_auth_link(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  const std::string_view path = g_uri_get_path(uri);
  return (host != nullptr && std::string_view(host) == "auth") || path == "auth" || path == "/auth";
}

}  // namespace

std::optional<std::string> deep_link_argument(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& schemes) {
  // Exactly two arguments: the program's path and one more.
  if (arguments.size() != 2) {
    return std::nullopt;
  }
  const UriPointer uri = parse_url(arguments[1]);
  if (!uri) {
    return std::nullopt;
  }
  // GUri gives the scheme in lower case.
  const std::string_view scheme = g_uri_get_scheme(uri.get());
  for (const std::string& known : schemes) {
    // Compared case-insensitively, so a configured "Vantrel" still matches the lower-case scheme
    // GUri returns.
    if (g_ascii_strcasecmp(known.c_str(), std::string(scheme).c_str()) == 0) {
      return arguments[1];
    }
  }
  return std::nullopt;
}

void announce_deep_link(ShellHandle& shell, std::string_view url) {
  (void)shell.emit(deep_link_event, compact_json(nlohmann::json::array({url})), every_window);
}

void focus_toolbar_on_second_launch(ShellHandle& shell, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& schemes) {
  bring_forward(shell, toolbar_label);
  if (const std::optional<std::string> link = deep_link_argument(arguments, schemes)) {
    announce_deep_link(shell, *link);
  }
}

void on_deep_link_urls(ShellHandle& shell, std::string_view payload_json) {
  // Parsed without exceptions. Invalid JSON gives a discarded value, which is neither a string nor
  // an array, and is ignored.
  const nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_string()) {
    handle_deep_link(shell, payload.get_ref<const std::string&>());
    return;
  }
  if (!payload.is_array()) {
    return;
  }
  // Every element is checked first, so a list holding any non-text handles none of its URLs.
  for (const nlohmann::json& url : payload) {
    if (!url.is_string()) {
      return;
    }
  }
  for (const nlohmann::json& url : payload) {
    handle_deep_link(shell, url.get_ref<const std::string&>());
  }
}

void handle_deep_link(ShellHandle& shell, std::string_view url) {
  const UriPointer uri = parse_url(std::string(url));
  if (!uri || !is_auth_link(uri.get())) {
    return;
  }
  // The toolbar is tried only when no preferences window exists; neither window is created here.
  if (!bring_forward(shell, preferences_label)) {
    bring_forward(shell, toolbar_label);
  }
}

}  // namespace vantrel
