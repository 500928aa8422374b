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
  std::deque<Task> tasks_;
  std::optional<int> exit_code_;
  bool ended_ = false;
  std::optional<std::thread::id> loop_thread_;
};

}  // namespace dornavik::shell
