#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/pending_reply.h"

typedef struct _GApplication GApplication;

namespace vantrel {

// The notifications component: desktop notifications through the session's
// notification service. Nothing in the program sends one; it is there for the pages.
void run_notification_command(GApplication* application, std::string_view command,
                              const nlohmann::json& arguments, PendingReply reply);

}  // namespace vantrel
