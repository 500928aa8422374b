// One thread of its own that runs jobs in the order they come, for work that waits on the browser
// and so may not run on the thread that reads the pipe. Started with the first job; the job under
// way is finished and the rest dropped when the owner goes, which joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

}  // namespace dornavik::shell::chromium
