#include "shell_core/command_workers.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "account/token.h"
#include "capture/capture_state.h"
#include "library/history.h"
#include "memory_credential_store.h"
#include "shell_core/bridge_protocol.h"
#include "shell_core/event_delivery.h"
#include "shell_core/request_routing.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Each answer as the page reads it, with the thread it was given on.
struct Answer {
  std::string text;
  std::thread::id thread;
};

class ThreadRecordingReply final : public ReplyChannel {
 public:
  explicit ThreadRecordingReply(std::vector<Answer>& answers) : answers_(answers) {}
  void send_value(std::string_view json, std::span<const BytePart> parts) override {
    auto text = with_bytes_inline(json, parts);
    answers_.push_back(
        {text ? ok_reply(*text) : error_reply(text.error()), std::this_thread::get_id()});
  }
  void send_error(std::string_view text) override {
    answers_.push_back({error_reply(text), std::this_thread::get_id()});
  }

 private:
  std::vector<Answer>& answers_;
};

// Runs a main loop until `done` holds, for a few seconds at most.
bool run_main_loop_until(std::function<bool()> done) {
  struct Watch {
    GMainLoop* loop;
    std::function<bool()> done;
    std::chrono::steady_clock::time_point deadline;
  } watch{g_main_loop_new(nullptr, FALSE), std::move(done), std::chrono::steady_clock::now() + 10s};
  g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (watch->done() || std::chrono::steady_clock::now() > watch->deadline) {
          g_main_loop_quit(watch->loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  g_main_loop_run(watch.loop);
  g_main_loop_unref(watch.loop);
  return watch.done();
}

// Until the other job has started too, or a while has passed: true when it had.
bool wait_for(std::atomic<int>& started, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (started.load() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return started.load() >= count;
}

std::vector<Command> with_token_and_library_commands(std::vector<Command> commands) {
  for (auto* module : {token_commands, history_commands}) {
    for (Command& command : module()) {
      commands.push_back(std::move(command));
    }
  }
  return commands;
}

// A keyring that answers nothing until it is released (or, so that a test of code
// that waits on it still ends, until 10 s have passed), then answers as the memory
// store does. It is called from one thread at a time.
class HeldCredentialStore final : public CredentialStore {
 public:
  std::vector<std::string> calls;

  void release() { released_ = true; }

  std::expected<std::optional<std::string>, std::string> read_secret(CredentialKey key) override {
    hold("read");
    return entries_.read_secret(key);
  }
  std::expected<void, std::string> write_secret(CredentialKey key,
                                                std::string_view secret) override {
    hold("write");
    return entries_.write_secret(key, secret);
  }
  std::expected<void, std::string> delete_secret(CredentialKey key) override {
    hold("delete");
    return entries_.delete_secret(key);
  }

 private:
  void hold(std::string call) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!released_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    calls.push_back(std::move(call));
  }

  std::atomic<bool> released_ = false;
  MemoryCredentialStore entries_;
};

// The dashboard's file reader, made to run on a worker: its job answers the thread it
// ran on, after whatever `hold` waits for (it is handed the job's stop).
struct WorkerRouter {
  explicit WorkerRouter(unsigned threads) : workers(std::make_unique<CommandWorkers>(threads)) {}

  EventDelivery delivery{[](std::string_view, const std::string&) {}};
  CaptureState state;
  CommandContext context{state};
  std::function<void(std::stop_token)> hold = [](std::stop_token) {};
  std::atomic<int> jobs_run = 0;
  std::vector<std::thread::id> job_threads;
  std::mutex job_threads_mutex;
  CommandTable commands = CommandTable(with_token_and_library_commands({make_command(
      "read_file_bytes",
      [this](CommandContext&, std::string filepath) -> WorkerJob {
        return [this, filepath](std::stop_token stop) {
          ++jobs_run;
          hold(std::move(stop));
          {
            std::lock_guard lock(job_threads_mutex);
            job_threads.push_back(std::this_thread::get_id());
          }
          return CommandAnswer(CommandReply::of_bytes(Bytes(filepath.begin(), filepath.end())));
        };
      },
      Required<std::string>{"filepath", read_text})}));
  std::unique_ptr<CommandWorkers> workers;
  CommandWorkers keyring_worker{1};
  CommandWorkers library_worker{1, CommandWorkers::AtStop::finish_waiting};
  RequestRoutes routes{delivery,
                       commands,
                       context,
                       *workers,
                       keyring_worker,
                       library_worker,
                       [](const RequestCaller&, const std::string&, std::string_view,
                          std::vector<BytePart>, PendingReply) {},
                       nullptr,
                       nullptr};
  std::vector<Answer> answers;

  void send(std::string label, std::string_view text) {
    route_request(routes, RequestCaller{std::move(label), true}, text, {},
                  PendingReply(std::make_unique<ThreadRecordingReply>(answers)));
  }
};

TEST(CommandWorkers, AJobRunsOnAWorkerAndItsPageIsAnsweredOnTheMainThread) {
  WorkerRouter router(2);
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"AB"}})");
  ASSERT_TRUE(run_main_loop_until([&] { return !router.answers.empty(); }));
  EXPECT_EQ(router.answers[0].text, R"({"ok":[65,66]})");
  EXPECT_EQ(router.answers[0].thread, std::this_thread::get_id());
  ASSERT_EQ(router.job_threads.size(), 1u);
  EXPECT_NE(router.job_threads[0], std::this_thread::get_id());
}

TEST(CommandWorkers, TwoSlowJobsRunAtOnceAndEachGetsItsOwnAnswer) {
  WorkerRouter router(2);
  std::atomic<int> started = 0;
  std::atomic<int> saw_the_other = 0;
  router.hold = [&](std::stop_token) {
    ++started;
    if (wait_for(started, 2)) {
      ++saw_the_other;
    }
  };
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"B"}})");
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 2; }));
  EXPECT_EQ(saw_the_other.load(), 2);
  std::vector<std::string> texts = {router.answers[0].text, router.answers[1].text};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"ok":[65]})", R"({"ok":[66]})"}));
}

// Running out of memory ends the one job; the worker goes on to the next.
TEST(CommandWorkers, AJobThatRunsOutOfMemoryIsAnsweredSoAndTheNextJobStillRuns) {
  WorkerRouter router(1);
  std::atomic<int> calls = 0;
  router.hold = [&](std::stop_token) {
    if (calls++ == 0) {
      throw std::bad_alloc();
    }
  };
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"B"}})");
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 2; }));
  EXPECT_EQ(router.answers[0].text, R"({"error":"not enough memory to answer the request"})");
  EXPECT_EQ(router.answers[1].text, R"({"ok":[66]})");
}

// A refusal needs no worker: it is given before the request returns, and no job runs.
TEST(CommandWorkers, RefusalsAreAnsweredAtOnce) {
  WorkerRouter router(1);
  struct Case {
    const char* label;
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"settings", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})",
       R"({"error":"Command read_file_bytes not allowed by ACL"})"},
      {"dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":7}})",
       R"({"error":"invalid args `filepath` for command `read_file_bytes`: invalid type: integer `7`, expected a string"})"},
      {"dashboard", R"({"cmd":"read_file_bytes","args":{}})",
       R"({"error":"invalid args `filepath` for command `read_file_bytes`: command read_file_bytes missing required key filepath"})"},
  };
  for (const Case& c : cases) {
    router.answers.clear();
    router.send(c.label, c.request);
    ASSERT_EQ(router.answers.size(), 1u) << c.request;
    EXPECT_EQ(router.answers[0].text, c.answer);
  }
  EXPECT_EQ(router.jobs_run.load(), 0);
}

// Once the workers stop, the running job is asked to give up and is answered with what
// it gives, and a job that waits is dropped and its page told.
TEST(CommandWorkers, StoppingAsksTheRunningJobToGiveUpAndDropsWaitingOnes) {
  WorkerRouter router(1);
  std::atomic<int> started = 0;
  std::atomic<bool> was_asked = false;
  router.hold = [&](std::stop_token stop) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    was_asked = stop.stop_requested();
  };
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"B"}})");
  ASSERT_TRUE(wait_for(started, 1));
  EXPECT_TRUE(router.workers->stop(10s)) << "the running job was not asked to give up";
  EXPECT_TRUE(was_asked.load());
  router.workers.reset();
  EXPECT_EQ(router.jobs_run.load(), 1);
  EXPECT_TRUE(router.answers.empty()) << "pages are answered on the main thread only";
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 2; }));
  EXPECT_EQ(router.answers[0].text, R"({"ok":[65]})");
  EXPECT_EQ(router.answers[1].text, R"({"error":"the program is quitting"})");
}

// A job deaf to the stop (a read that hangs) does not hold the stop beyond its grace;
// it runs on, and the workers' end still waits for it.
TEST(CommandWorkers, AJobThatDoesNotGiveUpIsLeftRunningOnceTheGraceIsOver) {
  WorkerRouter router(1);
  std::atomic<int> started = 0;
  std::atomic<bool> release = false;
  router.hold = [&](std::stop_token) {
    ++started;
    while (!release.load()) {
      std::this_thread::sleep_for(1ms);
    }
  };
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  ASSERT_TRUE(wait_for(started, 1));
  EXPECT_FALSE(router.workers->stop(50ms));
  release = true;
  EXPECT_TRUE(router.workers->stop(10s));
  router.workers.reset();
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 1; }));
  EXPECT_EQ(router.answers[0].text, R"({"ok":[65]})");
}

// The desktop's keyring may take the session bus's whole 25 s to answer, or never
// answer: its calls wait on a thread of their own, in the order they came, while the
// main thread and the one worker that makes pictures go on.
TEST(CommandWorkers, AKeyringThatDoesNotAnswerHoldsNeitherTheMainThreadNorThePictures) {
  WorkerRouter router(1);
  HeldCredentialStore keyring;
  router.context.credentials = &keyring;
  router.send("settings", R"({"cmd":"store_token","args":{"token":"tok"}})");
  router.send("settings", R"({"cmd":"is_authenticated","args":{}})");
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  ASSERT_TRUE(run_main_loop_until([&] { return !router.answers.empty(); }));
  EXPECT_EQ(router.answers[0].text, R"({"ok":[65]})") << "the picture waited for the keyring";
  keyring.release();
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 3; }));
  EXPECT_EQ(router.answers[1].text, R"({"ok":null})");
  EXPECT_EQ(router.answers[2].text, R"({"ok":true})");
  EXPECT_EQ(keyring.calls, (std::vector<std::string>{"write", "read"}));
  for (const Answer& answer : router.answers) {
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
}

// Another program holding captures.db locked (a backup, the sqlite3 shell) holds up
// only the library: a picture is answered meanwhile, and once the lock goes the
// library's commands run in the order they came, each seeing what the one before did.
TEST(CommandWorkers, ALockedLibraryHoldsNeitherTheMainThreadNorThePictures) {
  testing::TemporaryProfile profile;
  ASSERT_TRUE(get_recent_captures(std::nullopt));
  Database other = profile.database();
  ASSERT_TRUE(other.execute_batch("BEGIN EXCLUSIVE"));
  WorkerRouter router(1);
  // A file of the captures folder, which a page records without a dialog's grant.
  router.send("dashboard",
              R"({"cmd":"add_capture_records","args":{"records":[{"id":"a","filepath":")" +
                  (profile.captures / "a.png").string() +
                  R"(","width":1,"height":1,"created_at":"2026-01-02T00:00:00.000Z"}]}})");
  router.send("dashboard", R"({"cmd":"count_captures","args":{}})");
  router.send("dashboard", R"({"cmd":"read_file_bytes","args":{"filepath":"A"}})");
  ASSERT_TRUE(run_main_loop_until([&] { return !router.answers.empty(); }));
  EXPECT_EQ(router.answers[0].text, R"({"ok":[65]})") << "the picture waited for the library";
  ASSERT_TRUE(other.execute_batch("COMMIT"));
  ASSERT_TRUE(run_main_loop_until([&] { return router.answers.size() == 3; }));
  EXPECT_EQ(router.answers[1].text, R"({"ok":[null]})");
  EXPECT_EQ(router.answers[2].text, R"({"ok":1})");
  for (const Answer& answer : router.answers) {
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
}

// What a page sent the library before a quit is still done, within the quit's grace:
// the editor's Save of a moment ago is not dropped as a picture nobody waits for is.
TEST(CommandWorkers, TheLibrarysStopFinishesTheJobsThatWaitWithinItsGrace) {
  std::atomic<int> started = 0;
  std::atomic<bool> release = false;
  std::vector<Answer> answers;
  {
    CommandWorkers library(1, CommandWorkers::AtStop::finish_waiting);
    const auto job = [&](int value) {
      return [&, value](std::stop_token) -> CommandAnswer {
        ++started;
        while (!release.load()) {
          std::this_thread::sleep_for(1ms);
        }
        return CommandReply(std::to_string(value));
      };
    };
    library.run(job(1), PendingReply(std::make_unique<ThreadRecordingReply>(answers)));
    library.run(job(2), PendingReply(std::make_unique<ThreadRecordingReply>(answers)));
    ASSERT_TRUE(wait_for(started, 1));
    std::thread quit([&] { EXPECT_TRUE(library.stop(10s)); });
    // The stop is under way, the second job still waits.
    std::this_thread::sleep_for(50ms);
    release = true;
    quit.join();
  }
  ASSERT_TRUE(run_main_loop_until([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].text, R"({"ok":1})");
  EXPECT_EQ(answers[1].text, R"({"ok":2})");
}

}  // namespace
}  // namespace vantrel
