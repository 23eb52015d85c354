/*
 * Keeps, per window label, whether its page has said it is ready, the delivery scripts held until
 * then, and large payloads parked under numeric ids. broadcast and send_to wrap the payload once
 * in a shared string and ask the bus which windows listen. deliver builds each window's script,
 * inline or by stored id, and either runs it through run_script_ or queues it; native listeners
 * hear after the windows. page_loading resets a window, page_ready flushes its queue in arrival
 * order, window_gone drops it, and take_payload hands a stored payload out once.
 */
#include "shell/event_delivery.h"

#include <glib.h>

#include <algorithm>

#include "shell/bridge_protocol.h"

namespace vantrel {

EventDelivery::EventDelivery(RunScript run_script) : run_script_(std::move(run_script)) {}

std::uint64_t EventDelivery::listen(std::string_view label, std::string_view event) {
  return bus_.listen(label, event);
}

bool EventDelivery::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  return bus_.unlisten(label, event, id);
}

std::uint64_t EventDelivery::listen_natively(std::string_view event, NativeListener listener) {
  return bus_.listen_natively(event, std::move(listener));
}

void EventDelivery::page_loading(std::string_view label) {
  // insert_or_assign replaces any older Page, so scripts queued for the previous document and
  // payloads it never fetched are dropped and ready goes back to false.
  pages_.insert_or_assign(std::string(label), Page{});
  bus_.forget_window(label);
}

void EventDelivery::page_ready(std::string_view label) {
  // Silent unless G_MESSAGES_DEBUG names the domain; the start-up benchmark reads it.
  g_log("vantrel-shell", G_LOG_LEVEL_DEBUG, "page of window %.*s ready",
        static_cast<int>(label.size()), label.data());
  // operator[] creates the Page when the window never reported loading, so readiness still sticks.
  Page& page = pages_[std::string(label)];
  page.ready = true;
  // The loop runs over a local vector, and the page's list is left empty, so a delivery made while
  // a script runs goes straight to run_script_ instead of into the list being walked.
  std::vector<std::string> waiting = std::move(page.waiting_scripts);
  page.waiting_scripts.clear();
  for (const std::string& script : waiting)
    run_script_(label, script);
}

void EventDelivery::window_gone(std::string_view label) {
  if (auto found = pages_.find(label); found != pages_.end())
    pages_.erase(found);
  bus_.forget_window(label);
}

void EventDelivery::deliver(std::string_view label, std::string_view event,
                            const std::shared_ptr<const std::string>& payload) {
  // Creating the Page here means a delivery to a window not yet ready is queued until page_ready.
  Page& page = pages_[std::string(label)];
  std::string script;
  // A payload of at most kInlinePayloadLimit bytes is written into the script; a larger one is
  // stored and the script carries only its id for take_payload.
  if (payload->size() <= kInlinePayloadLimit) {
    script = deliver_script(event, *payload);
  } else {
    // One counter, starting at 1, serves all windows, so ids differ across pages.
    const std::uint64_t id = next_payload_id_++;
    page.stored_payloads.emplace(id, payload);
    script = deliver_stored_script(event, id);
  }
  if (page.ready)
    run_script_(label, script);
  else
    page.waiting_scripts.push_back(std::move(script));
}

void EventDelivery::tell_native_listeners(std::string_view event, const std::string& payload_json) {
  for (const NativeListener& listener : bus_.native_listeners(event))
    listener(payload_json);
}

void EventDelivery::broadcast(std::string_view event, std::string_view payload_json) {
  auto payload = std::make_shared<const std::string>(payload_json);
  // Every listening window shares the same string, so a large payload stored for several windows
  // exists once in memory.
  for (const std::string& label : bus_.listening_windows(event))
    deliver(label, event, payload);
  tell_native_listeners(event, *payload);
}

void EventDelivery::send_to(std::string_view label, std::string_view event,
                            std::string_view payload_json) {
  auto payload = std::make_shared<const std::string>(payload_json);
  const std::vector<std::string> listening = bus_.listening_windows(event);
  // Native listeners hear the event even when this window does not listen.
  if (std::ranges::find(listening, label) != listening.end())
    deliver(label, event, payload);
  tell_native_listeners(event, *payload);
}

std::shared_ptr<const std::string> EventDelivery::take_payload(std::string_view label,
                                                               std::uint64_t id) {
  auto page = pages_.find(label);
  if (page == pages_.end())
    return nullptr;
  auto stored = page->second.stored_payloads.find(id);
  if (stored == page->second.stored_payloads.end())
    return nullptr;
  // Moved out and erased, so a second call with the same id returns nullptr.
  std::shared_ptr<const std::string> payload = std::move(stored->second);
  page->second.stored_payloads.erase(stored);
  return payload;
}

}  // namespace vantrel
