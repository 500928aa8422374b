// The portable part of every event loop: the queue of tasks, and a loop that only waits on it,
// which the tests' fake platform runs on. The platforms' loops keep their tasks in the same
// TaskQueue and add how they wait: Linux's PollLoop on the browser's pipe as well
// (shell/linux/poll_loop.hpp), Windows' MessageLoop on the thread's window messages
// (shell/win32/message_loop.hpp).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/host.hpp"

namespace dornavik::shell {

// What every loop keeps of its tasks, and the two steps whose order matters, shared so that a
// loop only adds how it waits. Guarded by the owning loop's lock.
struct TaskQueue {
  std::deque<EventLoop::Task> tasks;
  std::optional<int> exit_code;
  bool ended = false;

  // With the lock held on entry and return: runs the oldest task with the lock released. Its
  // captures die outside the lock too, in case they post or quit themselves.
  void run_oldest(std::unique_lock<std::mutex>& guard);
  // With the lock held: ends the loop, drops the tasks still queued (outside the lock, where
  // their captures may post) and returns the code given to quit.
  int end(std::unique_lock<std::mutex>& guard);
};

class TaskQueueLoop final : public EventLoop {
 public:
  // Callable from any thread. Tasks run one at a time, in the order in which they were posted
  // (so in order per posting thread). A task posted after the loop has ended is dropped.
  void post(Task task) override;
  // Ends the loop with `code` once the running task returns; tasks still queued are dropped.
  // The first call decides the code.
  void quit(int code) override;

  // Runs tasks on the calling thread until quit; returns the code given to quit.
  int run() override;

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  TaskQueue queue_;
};

}  // namespace dornavik::shell
