// A portable event loop: one thread runs tasks that any thread may post. A platform whose windows
// need no message loop of their own (the Chromium host talks to its browser over a pipe) returns
// this one from Platform::make_event_loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/platform.hpp"

namespace dornavik::shell {

// What every loop keeps of its tasks, and the two steps whose order matters, shared so that a
// loop only adds how it waits. Guarded by the owning loop's lock.
struct TaskQueue {
  std::deque<EventLoop::Task> tasks;
  std::optional<int> exit_code;
  bool ended = false;
  std::optional<std::thread::id> loop_thread;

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
  // True on the thread that is inside run().
  bool on_loop_thread() const override;

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  TaskQueue queue_;
};

}  // namespace dornavik::shell
