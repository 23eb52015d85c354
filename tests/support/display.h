#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

namespace vantrel::testing {

// GTK on the harness's X server; false when none answers.
inline bool open_display() {
  static const bool opened = gtk_init_check(nullptr, nullptr);
  return opened;
}

// Whether the environment names an X display at all.
inline bool display_named() {
  const char* display = g_getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// Skips a test run without a display, and fails one whose $DISPLAY names a server
// that does not answer: that run meant to test on it.
#define VANTREL_NEED_DISPLAY()                                                         \
  do {                                                                                 \
    if (!::vantrel::testing::display_named()) {                                        \
      GTEST_SKIP() << "no X display";                                                  \
    }                                                                                  \
    ASSERT_TRUE(::vantrel::testing::open_display())                                    \
        << "$DISPLAY is " << g_getenv("DISPLAY") << ", yet no X server answers there"; \
  } while (false)

// Serves the event loop until `done` holds or `limit` has passed; then reports `done`.
inline bool serve_until(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

// Serves the event loop for `span`, so that late events have their chance.
inline void serve_for(std::chrono::milliseconds span) {
  serve_until([] { return false; }, span);
}

// Runs a command line of the harness's tools (xdotool, xset) to its end; the loop
// is served meanwhile so that our own client answers the server.
inline int run(const std::string& command_line) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command_line.c_str(), nullptr, &argv, nullptr)) {
    return -1;
  }
  GPid pid = 0;
  const gboolean spawned =
      g_spawn_async(nullptr, argv, nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                    nullptr, nullptr, &pid, nullptr);
  g_strfreev(argv);
  if (!spawned) {
    return -1;
  }
  struct Exit {
    bool ended = false;
    int wait_status = 0;
  } exit;
  g_child_watch_add(
      pid,
      [](GPid, gint wait_status, gpointer data) {
        *static_cast<Exit*>(data) = {true, wait_status};
      },
      &exit);
  const bool in_time = serve_until([&] { return exit.ended; }, std::chrono::seconds(10));
  if (!in_time) {
    kill(pid, SIGKILL);
    serve_until([&] { return exit.ended; });
  }
  return in_time && g_spawn_check_wait_status(exit.wait_status, nullptr) ? 0 : 1;
}

}  // namespace vantrel::testing
