#pragma once

#include <string_view>

// The events the program's native side sends to its pages.
namespace vantrel {

// Starts a capture in the toolbar page; the payload is the capture's kind as a text
// ("region", "delay_5").
inline constexpr std::string_view capture_trigger_event = "capture-trigger";

// Opens the toolbar's home panel; the payload is null.
inline constexpr std::string_view show_home_panel_event = "show-home-panel";

// Opens the dashboard from the toolbar page; the payload is null.
inline constexpr std::string_view open_dashboard_event = "open-dashboard";

// Announces links of the program's scheme to every window and native listener;
// the payload is a JSON list of URL texts, or a single URL text.
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

// A notice for the user, its payload the text; the toolbar page shows it.
inline constexpr std::string_view program_notice_event = "program-notice";

}  // namespace vantrel
