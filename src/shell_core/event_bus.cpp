/*
 * Keeps which pages and which native callbacks listen to each event, and hands them out to whoever
 * sends it. Page listeners are kept by window label, event and id, so all of a window's listeners
 * can be dropped together.
 */
#include "shell_core/event_bus.h"

#include <algorithm>

namespace vantrel {

std::uint64_t EventBus::listen(std::string_view window_label, std::string_view event) {
  // One counter serves both page and native listeners, so no two listeners share an id, and
  // listening twice gives two entries.
  const std::uint64_t id = next_id_++;
  page_listeners_.push_back({id, std::string(window_label), std::string(event)});
  return id;
}

bool EventBus::unlisten(std::string_view window_label, std::string_view event, std::uint64_t id) {
  // All three must match, so one window's label cannot remove another window's listener by id.
  return std::erase_if(page_listeners_, [&](const PageListener& listener) {
           return listener.id == id && listener.window_label == window_label &&
                  listener.event == event;
         }) > 0;
}

void EventBus::forget_window(std::string_view window_label) {
  std::erase_if(page_listeners_, [&](const PageListener& listener) {
    return listener.window_label == window_label;
  });
}

std::uint64_t EventBus::listen_natively(std::string_view event, NativeListener listener) {
  const std::uint64_t id = next_id_++;
  native_listeners_.push_back({id, std::string(event), std::move(listener)});
  return id;
}

std::vector<std::string> EventBus::listening_windows(std::string_view event) const {
  std::vector<std::string> labels;
  // Each label appears once, in the order of its first listener.
  for (const PageListener& listener : page_listeners_) {
    if (listener.event == event &&
        std::ranges::find(labels, listener.window_label) == labels.end()) {
      labels.push_back(listener.window_label);
    }
  }
  return labels;
}

std::vector<NativeListener> EventBus::native_listeners(std::string_view event) const {
  std::vector<NativeListener> listeners;
  for (const Native& native : native_listeners_) {
    if (native.event == event) {
      listeners.push_back(native.listener);
    }
  }
  return listeners;
}

}  // namespace vantrel
