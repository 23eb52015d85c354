#include "shell/notifications.h"

#include <gio/gio.h>

#include <string>

#include "shell/bridge_protocol.h"

namespace vantrel {
namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object())
    return "";
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

void run_notification_command(GApplication* application, std::string_view command,
                              const nlohmann::json& arguments, PendingReply reply) {
  // Desktop notifications on this platform need no permission of their own.
  if (command == "is_permission_granted") {
    reply.ok("true");
  } else if (command == "request_permission" || command == "permission_state") {
    reply.ok("\"granted\"");
  } else if (command == "notify" || command == "show") {
    const nlohmann::json options =
        arguments.is_object() && arguments.contains("options") ? arguments["options"] : arguments;
    const std::string title = text_of(options, "title");
    if (title.empty()) {
      reply.error("plugin:notification|" + std::string(command) + ": a notification needs a title");
      return;
    }
    GNotification* notification = g_notification_new(title.c_str());
    if (const std::string body = text_of(options, "body"); !body.empty())
      g_notification_set_body(notification, body.c_str());
    g_application_send_notification(application, nullptr, notification);
    g_object_unref(notification);
    reply.ok("null");
  } else {
    reply.error("plugin:notification|" + std::string(command) +
                " is not available on this desktop");
  }
}

}  // namespace vantrel
