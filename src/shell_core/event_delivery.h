#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell_core/carried_bytes.h"
#include "shell_core/event_bus.h"

namespace vantrel {

// Refused unless `event` is a name the shell accepts and `payload_json` is JSON: what
// every event must be before it is sent, whoever sends it.
std::expected<void, std::string> check_event(std::string_view event, std::string_view payload_json);

// Hands events to the pages that listen and to native listeners. Until a page has
// said it is ready, every event sent its way is held for it, in order, whether it
// listens yet or not: a page registers its listeners while it loads, and a trigger
// that comes meanwhile (a hotkey pressed as the toolbar appears) is acted on once it
// listens. Payloads too large for a script literal, or holding byte values, are kept
// until the page fetches them.
class EventDelivery {
 public:
  // Runs a delivery script in the page of the window with this label.
  using RunScript = std::function<void(std::string_view label, const std::string& script)>;
  explicit EventDelivery(RunScript run_script);

  // Past this many, events for a page that has not said it is ready are dropped, so a
  // page that never loads does not hold on to every capture.
  static constexpr std::size_t most_held_events = 100;

  std::uint64_t listen(std::string_view label, std::string_view event);
  // False when the window had no such listener.
  bool unlisten(std::string_view label, std::string_view event, std::uint64_t id);
  std::uint64_t listen_natively(std::string_view event, NativeListener listener);

  void window_opened(std::string_view label);
  // A new document in the window: it listens to nothing, has said nothing yet and
  // has no payload waiting; what was held for the window stays held.
  void page_loading(std::string_view label);
  // Delivers what was held that the page now listens to, and drops the rest.
  void page_ready(std::string_view label);
  void window_gone(std::string_view label);

  // To every listening window, every window not ready yet and native listeners; the
  // payload is known to be JSON with its byte values in place. Native listeners hear
  // byte values as arrays of numbers.
  void broadcast(std::string_view event, JsonWithBytes payload);
  // The same, for one window.
  void send_to(std::string_view label, std::string_view event, JsonWithBytes payload);

  // A stored payload, handed out once; nothing when the window has none by that id.
  std::shared_ptr<const JsonWithBytes> take_payload(std::string_view label, std::uint64_t id);

 private:
  struct HeldEvent {
    std::string event;
    std::shared_ptr<const JsonWithBytes> payload;
  };
  struct Page {
    bool ready = false;
    std::vector<HeldEvent> held;
    std::map<std::uint64_t, std::shared_ptr<const JsonWithBytes>> stored_payloads;
  };
  void offer(std::string_view label, Page& page, std::string_view event,
             const std::shared_ptr<const JsonWithBytes>& payload);
  void deliver(std::string_view label, Page& page, std::string_view event,
               const std::shared_ptr<const JsonWithBytes>& payload);
  bool listens(std::string_view label, std::string_view event) const;
  void tell_native_listeners(std::string_view event, const JsonWithBytes& payload);

  RunScript run_script_;
  EventBus bus_;
  std::map<std::string, Page, std::less<>> pages_;
  std::uint64_t next_payload_id_ = 1;
};

}  // namespace vantrel
