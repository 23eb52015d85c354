/*
 * Runs command jobs on a GLib thread pool and answers each one on the main context of the thread
 * that built the workers. Each job is a Task that goes from run to a pool thread, then to an idle
 * source on that context, which answers its page and deletes it.
 */
#include "shell_core/command_workers.h"

#include <glib.h>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

namespace vantrel {
namespace {

struct Task {
  WorkerJob job;
  // The answer stays empty when a stop came before the job ran, and its page then gets
  // quitting_text.
  PendingReply reply;  // main thread only
  std::optional<CommandAnswer> answer;
};

gboolean deliver(gpointer data) {
  auto* task = static_cast<Task*>(data);
  if (!task->answer) {
    task->reply.error(quitting_text);
  } else if (*task->answer) {
    task->reply.ok_command(std::move(**task->answer));
  } else {
    task->reply.error(task->answer->error());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

unsigned default_worker_count() {
  // With 4 cores this gives 3 threads, with 1 core it gives 1, and with 16 it gives 8.
  return static_cast<unsigned>(std::clamp(static_cast<int>(g_get_num_processors()) - 1, 1, 8));
}

CommandWorkers::CommandWorkers(unsigned threads, AtStop at_stop)
    : main_context_(g_main_context_ref_thread_default()),
      at_stop_(at_stop),
      pool_(g_thread_pool_new(work, this, static_cast<gint>(threads), FALSE, nullptr)) {}

CommandWorkers::~CommandWorkers() {
  // The stop is requested first, so queued tasks skip their jobs while the non-immediate free
  // still passes each one to work and waits for the pool to drain. The context is released last,
  // because every task attaches a source to it.
  stop_.request_stop();
  g_thread_pool_free(pool_, FALSE, TRUE);
  g_main_context_unref(main_context_);
}

void CommandWorkers::run(WorkerJob job, PendingReply reply) {
  {
    std::lock_guard lock(mutex_);
    // The job is counted before the push, so a stop that begins meanwhile still waits for it.
    ++unfinished_;
  }
  g_thread_pool_push(pool_, new Task{std::move(job), std::move(reply), {}}, nullptr);
}

bool CommandWorkers::stop(std::chrono::milliseconds grace) {
  // Both waits share one deadline, so a stop never waits longer than grace: if waiting jobs take
  // 300 ms of 500, the running ones get the other 200.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::unique_lock lock(mutex_);
  if (at_stop_ == AtStop::finish_waiting) {
    idle_.wait_until(lock, deadline, [this] { return unfinished_ == 0; });
  }
  stop_.request_stop();
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

// Running out of memory ends the one job, as it ends one request on the main thread.
void CommandWorkers::work(void* data, void* workers_data) {
  auto* task = static_cast<Task*>(data);
  auto& workers = *static_cast<CommandWorkers*>(workers_data);
  bool started = false;
  {
    std::lock_guard lock(workers.mutex_);
    if (!workers.stop_.stop_requested()) {
      ++workers.running_;
      started = true;
    }
  }
  if (started) {
    try {
      task->answer = task->job(workers.stop_.get_token());
    } catch (const std::bad_alloc&) {
      task->answer = std::unexpected(std::string("not enough memory to answer the request"));
    }
  }
  {
    std::lock_guard lock(workers.mutex_);
    workers.running_ -= started ? 1 : 0;
    --workers.unfinished_;
  }
  workers.idle_.notify_all();
  task->job = nullptr;
  // Always queued, never run here, even when no loop holds the main context.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, deliver, task,
                        [](gpointer done) { delete static_cast<Task*>(done); });
  g_source_attach(source, workers.main_context_);
  g_source_unref(source);
}

}  // namespace vantrel
