#include "shell/notifications.h"

#include <gio/gio.h>

#include <string>

namespace vantrel {
namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object())
    return "";
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

void send_notification(GApplication* application, std::string_view name,
                       const nlohmann::json& options, PendingReply reply) {
  const std::string title = text_of(options, "title");
  if (title.empty()) {
    reply.error(std::string(name) + ": a notification needs a title");
    return;
  }
  GNotification* notification = g_notification_new(title.c_str());
  if (const std::string body = text_of(options, "body"); !body.empty())
    g_notification_set_body(notification, body.c_str());
  g_application_send_notification(application, nullptr, notification);
  g_object_unref(notification);
  reply.ok("null");
}

}  // namespace vantrel
