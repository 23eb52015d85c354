#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "commands/dispatcher.h"
#include "shell_core/pending_reply.h"

typedef struct _GThreadPool GThreadPool;
typedef struct _GMainContext GMainContext;

namespace vantrel {

// Cores less the main thread's, at least one and at most eight.
unsigned default_worker_count();

// Runs the jobs of the commands that run on a worker, a few at a time on a pool of
// threads, and answers each job's page on the main context of the thread that made
// the workers: a reply is only ever touched there, once that context runs again.
class CommandWorkers {
 public:
  // What a stop does with the jobs that have not started yet.
  enum class AtStop {
    // Dropped at once: a picture or a token nobody waits for any more.
    drop_waiting,
    // Run within the grace, in turn: a change to the library a page has sent.
    finish_waiting,
  };

  explicit CommandWorkers(unsigned threads = default_worker_count(),
                          AtStop at_stop = AtStop::drop_waiting);
  // Stops them and waits for every running job, however long it takes.
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  void run(WorkerJob job, PendingReply reply);

  // Asks the running jobs to give up and drops those not yet started (their pages
  // are told so), then waits up to `grace` for the running ones to end. False when
  // one still runs: it runs on, and only the end of the process stops it. Workers
  // that finish waiting jobs first give them the grace, and stop so once it is over.
  bool stop(std::chrono::milliseconds grace);

 private:
  static void work(void* task, void* workers);

  GMainContext* main_context_;
  AtStop at_stop_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;     // under `mutex_`
  int unfinished_ = 0;  // jobs given and not yet done with, under `mutex_`
  GThreadPool* pool_;
};

}  // namespace vantrel
