#pragma once

#include <glib.h>
#include <sys/wait.h>

#include <csignal>

namespace vantrel::testing {

// `trayer` as the XEmbed tray host for one test, stopped and reaped when it ends.
class TrayHost {
 public:
  TrayHost() {
    const gchar* argv[] = {"trayer", "--edge", "top", "--align", "left", nullptr};
    g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                  nullptr, nullptr, &pid_, nullptr);
  }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  ~TrayHost() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ != 0; }

 private:
  GPid pid_ = 0;
};

}  // namespace vantrel::testing
