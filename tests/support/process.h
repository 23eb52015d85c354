#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/display.h"

namespace vantrel::testing {

using Lines = std::vector<std::string>;

inline std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  Lines lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> environment;
  bool session_bus = true;
};

// One run of a program, its standard output and error kept in files of `folder`.
class ProgramRun {
 public:
  ProgramRun(const char* program, const std::string& folder, const std::string& name,
             const Lines& arguments, const RunOptions& options = {})
      : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_set_stdout_file_path(launcher, out_.c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, err_.c_str());
    for (const auto& [name, value] : options.environment) {
      g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    }
    if (!options.session_bus) {
      // Unset, GLib would start a bus of its own for the display.
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS",
                                   ("unix:path=" + folder + "/no-bus").c_str(), TRUE);
    }
    g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
    std::vector<const char*> argv = {program};
    for (const std::string& argument : arguments) {
      argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
  }
  ~ProgramRun() {
    if (process_ != nullptr) {
      g_subprocess_force_exit(process_);
      serve_until([this] { return ended(); });
      g_object_unref(process_);
    }
  }

  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return process_ != nullptr; }
  void stop(int signal = SIGTERM) {
    if (process_ != nullptr) {
      g_subprocess_send_signal(process_, signal);
    }
  }
  Lines out() const { return lines_of(out_); }
  Lines err() const { return lines_of(err_); }
  bool printed(const std::string& line) const {
    const Lines lines = out();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool wait_for(const std::string& line) {
    return serve_until([&] { return printed(line); }, std::chrono::seconds(10));
  }
  bool ended() {
    // Polling keeps the test's own loop free for the host's traffic.
    return g_subprocess_get_identifier(process_) == nullptr;
  }
  // The exit status, once the run ended by itself within the guard against a hang;
  // none for a run a signal ended.
  std::optional<int> exit_status() {
    if (!serve_until([this] { return ended(); }, std::chrono::seconds(10))) {
      return std::nullopt;
    }
    g_subprocess_wait(process_, nullptr, nullptr);
    if (!g_subprocess_get_if_exited(process_)) {
      return std::nullopt;
    }
    return g_subprocess_get_exit_status(process_);
  }

 private:
  std::string out_;
  std::string err_;
  GSubprocess* process_ = nullptr;
};

}  // namespace vantrel::testing
