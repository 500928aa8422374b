// The Linux event loop: tasks that any thread may post, and descriptors whose input is read on
// the loop thread itself. The browser's pipe is one: a message the page sends then wakes the
// thread that answers it, with no reader thread handing it over (one wake-up where a hand-off
// costs two, and the message path is nearly all wake-ups).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/event_loop.hpp"
#include "shell/host.hpp"

namespace dornavik::shell::linux_platform {

class PollLoop final : public EventLoop {
 public:
  // Reads what has arrived on a watched descriptor; false once there is nothing more to watch
  // (its other end closed, or its reader is gone).
  using Readable = std::function<bool()>;

  PollLoop();
  ~PollLoop() override;
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // Callable from any thread. Tasks run one at a time, in the order in which they were posted
  // (so in order per posting thread). A task posted after the loop has ended is dropped.
  void post(Task task) override;
  // Ends the loop with `code` once the running task (or reading) returns; tasks still queued are
  // dropped. The first call decides the code.
  void quit(int code) override;
  // Runs tasks and reads watched descriptors on the calling thread until quit; returns the code
  // given to quit. Between two batches of tasks the descriptors are looked at without waiting, so
  // a busy queue does not starve them.
  int run() override;

  // Any thread: while it runs, the loop calls `readable` on its thread whenever `fd` has input
  // (or its other end has closed), until `readable` returns false. A descriptor closed while
  // watched is reported too, so `readable` must know by itself whether its source is still there.
  void watch(int fd, Readable readable);
  // True when another thread than the caller runs the loop, and so reads the watched descriptors
  // for it; false on the loop thread and while no thread runs the loop, when whoever waits for
  // input must read it itself.
  bool reads_elsewhere() const;

 private:
  struct Watch {
    int fd;
    std::shared_ptr<Readable> readable;
  };
  void wake();
  // Waits for input or a wake-up (`block`), else only looks; calls the readers of the
  // descriptors with input. With the lock held on entry and return.
  void wait_for_input(std::unique_lock<std::mutex>& guard, bool block);

  int wake_fd_ = -1;  // an eventfd written when the loop may be asleep
  mutable std::mutex lock_;
  TaskQueue queue_;
  // The thread inside run(), while it is: the one that reads the watched descriptors.
  std::optional<std::thread::id> loop_thread_;
  std::vector<Watch> watches_;
  bool asleep_ = false;  // in poll without a time limit: a post must wake it
};

}  // namespace dornavik::shell::linux_platform
