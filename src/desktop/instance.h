#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/events.h"
#include "platform/shell_handle.h"

namespace vantrel {

// The link a launch was given: its only argument after the program's own path,
// when that parses as a URL of one of `schemes` (the configuration's: `vantrel`).
std::optional<std::string> deep_link_argument(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& schemes);

// Emits `deep_link_event` with a one-element list holding `url`, every sequence
// that is not UTF-8 replaced by U+FFFD.
void announce_deep_link(ShellHandle& shell, std::string_view url);

// A later launch of the program handed over its command line: the toolbar comes
// forward and, when that launch was given a link of `schemes`, the link is
// announced as a start-up link is.
void focus_toolbar_on_second_launch(ShellHandle& shell, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& schemes);

// The listener of `deep_link_event`: hands every URL of the payload to
// `handle_deep_link`; a payload that is neither a list of texts nor a text is ignored.
void on_deep_link_urls(ShellHandle& shell, std::string_view payload_json);

// An auth link (host "auth", or path "auth" or "/auth") brings the preferences
// window forward, or else the toolbar; nothing is created, other links are ignored.
void handle_deep_link(ShellHandle& shell, std::string_view url);

}  // namespace vantrel
