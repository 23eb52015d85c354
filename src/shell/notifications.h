#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell_core/pending_reply.h"

typedef struct _GApplication GApplication;

namespace vantrel {

// A desktop notification through the session's notification service, for the
// command `name` ("plugin:notification|notify" or "…|show"). Nothing in the program
// sends one; it is there for the pages.
void send_notification(GApplication* application, std::string_view name,
                       const nlohmann::json& options, PendingReply reply);

}  // namespace vantrel
