#pragma once

#include <atomic>

#include "bridge/dispatcher.h"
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
  explicit CommandWorkers(unsigned threads = default_worker_count());
  // Jobs not yet started are dropped, and their pages told so; running jobs finish.
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  void run(WorkerJob job, PendingReply reply);

 private:
  GMainContext* main_context_;
  GThreadPool* pool_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace vantrel
