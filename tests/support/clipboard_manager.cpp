/*
 * Stands in for a clipboard manager on the X server. It owns the CLIPBOARD_MANAGER selection from
 * its own connection and window, and answers requests on a worker thread. Asked for SAVE_TARGETS,
 * it fetches the clipboard's TARGETS into a stash property on its window. If image/png is offered,
 * it fetches the PNG the same way, keeps the bytes, takes over CLIPBOARD, and serves TARGETS and
 * the PNG to later requests. Answer::nothing ignores save requests, and only Answer::confirms
 * sends the requester a confirmation. The destructor sends the window a client message, which ends
 * the worker before the connection closes.
 */
#include "clipboard_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantrel::testing {

TestClipboardManager::TestClipboardManager(Answer answer,
                                           std::function<void(std::string_view)> report)
    : answer_(answer), report_(std::move(report)) {
  connection_ = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // Interned once up front, so serve() compares atoms without any server round trip.
  for (const char* name : {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD", "TARGETS", "image/png",
                           "VANTREL_TEST_STASH", "VANTREL_TEST_STOP"}) {
    atoms_.push_back(intern(name));
  }
  xcb_set_selection_owner(connection_, window_, atom(manager), XCB_CURRENT_TIME);
  // A round trip, so the program's own look for a manager cannot reach the
  // server before the ownership does.
  std::free(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atom(manager)), nullptr));
  // The worker starts only after ownership is confirmed, and from then on it alone reads events
  // from the connection.
  worker_ = std::thread([this] { serve(); });
}
TestClipboardManager::~TestClipboardManager() {
  // Any client message ends serve(), so this event wakes the worker's blocking wait. The join must
  // come before disconnecting, because the worker still uses the connection.
  xcb_client_message_event_t stop{};
  stop.response_type = XCB_CLIENT_MESSAGE;
  stop.format = 32;
  stop.window = window_;
  stop.type = atom(stop_message);
  xcb_send_event(connection_, 0, window_, 0, reinterpret_cast<const char*>(&stop));
  xcb_flush(connection_);
  worker_.join();
  xcb_disconnect(connection_);
}

xcb_atom_t TestClipboardManager::intern(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
  // A failed intern yields XCB_NONE instead of a real atom.
  const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return value;
}

void TestClipboardManager::notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target,
                                  xcb_atom_t property, xcb_timestamp_t time) {
  xcb_selection_notify_event_t event{};
  event.response_type = XCB_SELECTION_NOTIFY;
  event.requestor = requestor;
  event.selection = selection;
  event.target = target;
  event.property = property;
  event.time = time;
  // An empty event mask delivers the event to the client that created the requestor window.
  xcb_send_event(connection_, 0, requestor, 0, reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

std::vector<std::uint8_t> TestClipboardManager::take_stash() {
  // Passing 1 as the delete flag removes the stash after it is read, so each conversion lands on
  // an empty property. The length argument, in 32-bit units, bounds how much is read.
  auto* reply = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, atom(stash), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
      nullptr);
  std::vector<std::uint8_t> value;
  if (reply != nullptr) {
    auto* data = static_cast<std::uint8_t*>(xcb_get_property_value(reply));
    // The value length counts items of the property's format, so it is scaled to bytes. For
    // example, two atoms of format 32 give 8 bytes.
    value.assign(data, data + xcb_get_property_value_length(reply) * (reply->format / 8));
  }
  std::free(reply);
  return value;
}

void TestClipboardManager::serve() {
  // The save requester's window, property and time, kept so the confirmation can be sent once the
  // PNG arrives.
  xcb_window_t saver = XCB_NONE;
  xcb_atom_t saver_property = XCB_NONE;
  xcb_timestamp_t saver_time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
    // The top bit marks events sent by another client. Masking it off treats sent events, such as
    // the stop message, like the server's own.
    const int type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
      std::free(event);
      return;
    }
    if (type == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (request->selection == atom(manager) && request->target == atom(save_targets)) {
        save_requests_ += 1;
        if (report_) {
          report_("asked");
        }
        // Answer::nothing counts and reports the request but never fetches the clipboard or
        // answers the requester.
        if (answer_ == Answer::nothing) {
          std::free(event);
          continue;
        }
        saver = request->requestor;
        saver_property = request->property;
        saver_time = request->time;
        // First step: asks the clipboard owner for TARGETS into the stash. The reply arrives as a
        // SELECTION_NOTIFY, handled below.
        xcb_convert_selection(connection_, window_, atom(clipboard), atom(targets), atom(stash),
                              XCB_CURRENT_TIME);
        xcb_flush(connection_);
      } else if (request->selection == atom(clipboard) && request->target == atom(targets)) {
        // Once it owns CLIPBOARD, it offers only TARGETS and the PNG.
        const xcb_atom_t offered[] = {atom(targets), atom(image_png)};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor,
                            request->property, XCB_ATOM_ATOM, 32, 2, offered);
        notify(request->requestor, request->selection, request->target, request->property,
               request->time);
      } else if (request->selection == atom(clipboard) && request->target == atom(image_png)) {
        // The saved bytes go out whole in one property write, with no incremental transfer.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor,
                            request->property, atom(image_png), 8, saved_png_.size(),
                            saved_png_.data());
        notify(request->requestor, request->selection, request->target, request->property,
               request->time);
      } else {
        // Any other target or selection is refused by notifying with a property of none.
        notify(request->requestor, request->selection, request->target, XCB_NONE, request->time);
      }
    } else if (type == XCB_SELECTION_NOTIFY) {
      auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
      // A property of none means the owner refused, so nothing more is fetched and the requester
      // gets no answer.
      if (answer->target == atom(targets) && answer->property != XCB_NONE) {
        std::vector<std::uint8_t> list = take_stash();
        const auto* offered = reinterpret_cast<const xcb_atom_t*>(list.data());
        const std::size_t count = list.size() / sizeof(xcb_atom_t);
        // Without image/png among the offered targets, the save stops here.
        if (std::find(offered, offered + count, atom(image_png)) != offered + count) {
          xcb_convert_selection(connection_, window_, atom(clipboard), atom(image_png), atom(stash),
                                XCB_CURRENT_TIME);
          xcb_flush(connection_);
        }
      } else if (answer->target == atom(image_png) && answer->property != XCB_NONE) {
        saved_png_ = take_stash();
        // Marked before the answer: the answer, or the clipboard taken over, ends
        // the program's wait, and the test looks at once.
        saved_ = true;
        if (report_) {
          report_("saved");
        }
        // Taking CLIPBOARD makes this window serve the saved PNG to later requests.
        xcb_set_selection_owner(connection_, window_, atom(clipboard), XCB_CURRENT_TIME);
        xcb_flush(connection_);
        if (answer_ == Answer::confirms) {
          // The confirmation reuses the requester's own property and time from the SAVE_TARGETS
          // request.
          notify(saver, atom(manager), atom(save_targets), saver_property, saver_time);
        }
      }
    }
    std::free(event);
  }
}

}  // namespace vantrel::testing
