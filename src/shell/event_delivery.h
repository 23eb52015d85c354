#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/event_bus.h"

namespace vantrel {

// Hands events to the pages that listen and to native listeners. A page hears an
// event only once its module has said it is ready; until then its deliveries wait, in
// order. Payloads too large for a script literal are kept until the page fetches them.
class EventDelivery {
 public:
  // Runs a delivery script in the page of the window with this label.
  using RunScript = std::function<void(std::string_view label, const std::string& script)>;
  explicit EventDelivery(RunScript run_script);

  std::uint64_t listen(std::string_view label, std::string_view event);
  // False when the window had no such listener.
  bool unlisten(std::string_view label, std::string_view event, std::uint64_t id);
  std::uint64_t listen_natively(std::string_view event, NativeListener listener);

  // A new document in the window: it listens to nothing, has said nothing yet and
  // has no payload waiting.
  void page_loading(std::string_view label);
  void page_ready(std::string_view label);
  void window_gone(std::string_view label);

  // To every listening window and native listener; the payload is known to be JSON.
  void broadcast(std::string_view event, std::string_view payload_json);
  // To one window when it listens, and to native listeners.
  void send_to(std::string_view label, std::string_view event, std::string_view payload_json);

  // A stored payload, handed out once; nothing when the window has none by that id.
  std::shared_ptr<const std::string> take_payload(std::string_view label, std::uint64_t id);

 private:
  struct Page {
    bool ready = false;
    std::vector<std::string> waiting_scripts;
    std::map<std::uint64_t, std::shared_ptr<const std::string>> stored_payloads;
  };
  void deliver(std::string_view label, std::string_view event,
               const std::shared_ptr<const std::string>& payload);
  void tell_native_listeners(std::string_view event, const std::string& payload_json);

  RunScript run_script_;
  EventBus bus_;
  std::map<std::string, Page, std::less<>> pages_;
  std::uint64_t next_payload_id_ = 1;
};

}  // namespace vantrel
