#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace vantrel::testing {

// A clipboard manager as the desktops run one (the CLIPBOARD_MANAGER protocol):
// asked to save, it fetches the image from the owner, takes the clipboard over
// and serves it from then on, and confirms. The managers met on desktops do not all
// confirm: xfce4-clipman takes the picture and the clipboard and never answers the
// request, and a manager may hold the name and answer nothing at all, so an owner
// that waits for the answer waits as long as it is willing to. It runs on its own
// connection and thread while the owner's loop serves the owner's side.
class TestClipboardManager {
 public:
  enum class Answer { confirms, takes_without_confirming, nothing };
  // `report` hears "asked" at each request to save and "saved" once it holds the
  // picture, on the manager's own thread.
  explicit TestClipboardManager(Answer answer = Answer::confirms,
                                std::function<void(std::string_view)> report = {});
  ~TestClipboardManager();
  TestClipboardManager(const TestClipboardManager&) = delete;
  TestClipboardManager& operator=(const TestClipboardManager&) = delete;

  bool saved() const { return saved_; }
  int save_requests() const { return save_requests_; }
  xcb_window_t window() const { return window_; }

 private:
  enum Atom { manager, save_targets, clipboard, targets, image_png, stash, stop_message };

  xcb_atom_t atom(Atom which) const { return atoms_[which]; }
  xcb_atom_t intern(const char* name);
  void notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
              xcb_timestamp_t time);
  std::vector<std::uint8_t> take_stash();
  void serve();

  Answer answer_;
  std::function<void(std::string_view)> report_;
  xcb_connection_t* connection_;
  xcb_window_t window_;
  std::vector<xcb_atom_t> atoms_;
  std::vector<std::uint8_t> saved_png_;
  std::atomic<bool> saved_ = false;
  std::atomic<int> save_requests_ = 0;
  std::thread worker_;
};

}  // namespace vantrel::testing
