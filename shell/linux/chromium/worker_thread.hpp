// One thread of its own that runs jobs in the order they come, for work that waits on the browser
// and so may not run on the thread that reads the pipe. Started with the first job; the job under
// way is finished and the rest dropped when the owner goes, which joins the thread: a job's calls
// to the browser (call_from_worker) stop waiting then.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Any thread but the worker's own. A job must not own what owns this worker: it would be
  // joined from its own thread.
  void post(std::function<void()> job);
  // Whether the owner is going: a job that waits long looks at it between its waits.
  bool stopping() const { return stopping_.load(); }

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// On `worker`'s thread: the answer to `command`, waited for at most `limit`, and no longer once the
// worker's owner is going (whose thread, the loop's perhaps, may be the one that reads the pipe).
template <typename T>
cdp::Result<T> call_from_worker(const WorkerThread& worker, DevtoolsPipe& pipe,
                                cdp::Command<T> command, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds kStopCheck{100};
  auto pending = cdp::start(pipe, std::move(command));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto result = cdp::finish(pipe, pending,
                              std::min(deadline, std::chrono::steady_clock::now() + kStopCheck));
    // A reply read (an answer or the browser's error) leaves the future spent.
    if (!pending.reply.valid() || worker.stopping() ||
        std::chrono::steady_clock::now() >= deadline) {
      return result;
    }
  }
}

}  // namespace dornavik::shell::chromium
