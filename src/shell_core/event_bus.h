#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

using NativeListener = std::function<void(std::string_view payload_json)>;

// Who listens to which event: pages register per window label, native handlers
// register a function. Ids are unique across both kinds for the program's life.
class EventBus {
 public:
  std::uint64_t listen(std::string_view window_label, std::string_view event);
  // False when the window had no such listener.
  bool unlisten(std::string_view window_label, std::string_view event, std::uint64_t id);
  void forget_window(std::string_view window_label);

  std::uint64_t listen_natively(std::string_view event, NativeListener listener);

  // Each window listening to the event once, in the order they first listened.
  std::vector<std::string> listening_windows(std::string_view event) const;
  std::vector<NativeListener> native_listeners(std::string_view event) const;

 private:
  struct PageListener {
    std::uint64_t id;
    std::string window_label;
    std::string event;
  };
  struct Native {
    std::uint64_t id;
    std::string event;
    NativeListener listener;
  };
  std::uint64_t next_id_ = 1;
  std::vector<PageListener> page_listeners_;
  std::vector<Native> native_listeners_;
};

}  // namespace vantrel
