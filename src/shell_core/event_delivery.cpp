/*
 * Sits between the event bus and the pages, keeping a record for each window label: whether its
 * page is ready, the events held for it, and the payloads waiting to be fetched. Listening goes
 * straight to the bus. broadcast and send_to wrap the payload once in a shared pointer and offer
 * it to page records. A ready page that listens gets it by script; a page not yet ready holds it.
 * page_ready replays what was held, and page_loading and window_gone drop the window's bus
 * listeners. Large or byte-carrying payloads are kept per page until take_payload hands each out
 * once.
 */
#include "shell_core/event_delivery.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell_core/bridge_protocol.h"
#include "shell_core/window_registry.h"

namespace vantrel {

std::expected<void, std::string> check_event(std::string_view event,
                                             std::string_view payload_json) {
  // The name is tested first, so a bad name is the error reported even when the payload is bad
  // too.
  if (!is_shell_name(event)) {
    return std::unexpected("invalid event name " + std::string(event));
  }
  if (!nlohmann::json::accept(payload_json)) {
    return std::unexpected("event " + std::string(event) + ": the payload is not JSON");
  }
  return {};
}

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

void EventDelivery::window_opened(std::string_view label) {
  // insert_or_assign resets a reused label to a fresh record that is not ready and holds nothing.
  pages_.insert_or_assign(std::string(label), Page{});
}

void EventDelivery::page_loading(std::string_view label) {
  Page& page = pages_[std::string(label)];
  page.ready = false;
  // Ids stored for the old document can no longer be fetched once a new one loads; held events are
  // not touched here.
  page.stored_payloads.clear();
  bus_.forget_window(label);
}

void EventDelivery::page_ready(std::string_view label) {
  // Silent unless G_MESSAGES_DEBUG names the domain; the start-up benchmark reads it.
  g_log("vantrel-shell", G_LOG_LEVEL_DEBUG, "page of window %.*s ready",
        static_cast<int>(label.size()), label.data());
  Page& page = pages_[std::string(label)];
  page.ready = true;
  // Moved out first, so the held list is empty before any delivery runs; held events the page does
  // not listen to are dropped here.
  std::vector<HeldEvent> held = std::move(page.held);
  page.held.clear();
  for (const HeldEvent& waiting : held) {
    if (listens(label, waiting.event)) {
      deliver(label, page, waiting.event, waiting.payload);
    }
  }
}

void EventDelivery::window_gone(std::string_view label) {
  if (auto found = pages_.find(label); found != pages_.end()) {
    pages_.erase(found);
  }
  bus_.forget_window(label);
}

bool EventDelivery::listens(std::string_view label, std::string_view event) const {
  // The bus is asked afresh each time, so a listener added or removed after an event was held is
  // taken into account.
  const std::vector<std::string> listening = bus_.listening_windows(event);
  return std::ranges::find(listening, label) != listening.end();
}

void EventDelivery::deliver(std::string_view label, Page& page, std::string_view event,
                            const std::shared_ptr<const JsonWithBytes>& payload) {
  // Small JSON with no byte parts goes into the script itself. Anything else is kept under a new
  // id, and the page is told only the id, which it fetches later through take_payload.
  if (payload->parts.empty() && payload->json.size() <= inline_payload_limit) {
    run_script_(label, deliver_script(event, payload->json));
    return;
  }
  // Ids count up from 1 across every page, so an id is never given twice.
  const std::uint64_t id = next_payload_id_++;
  page.stored_payloads.emplace(id, payload);
  run_script_(label, deliver_stored_script(event, id));
}

void EventDelivery::offer(std::string_view label, Page& page, std::string_view event,
                          const std::shared_ptr<const JsonWithBytes>& payload) {
  if (page.ready) {
    if (listens(label, event)) {
      deliver(label, page, event, payload);
    }
  } else if (page.held.size() < most_held_events) {
    page.held.push_back({std::string(event), payload});
  }
}

void EventDelivery::tell_native_listeners(std::string_view event, const JsonWithBytes& payload) {
  const std::vector<NativeListener> listeners = bus_.native_listeners(event);
  if (listeners.empty()) {
    return;
  }
  // Native listeners get one JSON text with the byte values written inline; when that text cannot
  // be built, none of them is told.
  auto text = with_bytes_inline(payload.json, payload.parts);
  if (!text) {
    return;
  }
  for (const NativeListener& listener : listeners) {
    listener(*text);
  }
}

void EventDelivery::broadcast(std::string_view event, JsonWithBytes payload_value) {
  auto payload = std::make_shared<const JsonWithBytes>(std::move(payload_value));
  // A window the bus lists but with no page record gets a fresh one, which is not ready, so the
  // event is held for it rather than delivered.
  for (const std::string& label : bus_.listening_windows(event)) {
    pages_.try_emplace(label);
  }
  // Every page record is offered the event. A ready page that does not listen ignores it, and a
  // page not yet ready holds it.
  for (auto& [label, page] : pages_) {
    offer(label, page, event, payload);
  }
  tell_native_listeners(event, *payload);
}

void EventDelivery::send_to(std::string_view label, std::string_view event,
                            JsonWithBytes payload_value) {
  auto payload = std::make_shared<const JsonWithBytes>(std::move(payload_value));
  // A label with no record gets one that is not ready, so the event waits there until page_ready.
  auto page = pages_.try_emplace(std::string(label)).first;
  offer(label, page->second, event, payload);
  tell_native_listeners(event, *payload);
}

std::shared_ptr<const JsonWithBytes> EventDelivery::take_payload(std::string_view label,
                                                                 std::uint64_t id) {
  auto page = pages_.find(label);
  if (page == pages_.end()) {
    return nullptr;
  }
  auto stored = page->second.stored_payloads.find(id);
  if (stored == page->second.stored_payloads.end()) {
    return nullptr;
  }
  // Moved out and erased, so a second fetch by the same id finds nothing.
  std::shared_ptr<const JsonWithBytes> payload = std::move(stored->second);
  page->second.stored_payloads.erase(stored);
  return payload;
}

}  // namespace vantrel
