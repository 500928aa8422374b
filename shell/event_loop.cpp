#include "shell/event_loop.hpp"

#include <utility>

namespace dornavik::shell {

void TaskQueueLoop::post(Task task) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskQueueLoop::quit(int code) {
  {
    std::lock_guard guard(lock_);
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_one();
}

int TaskQueueLoop::run() {
  std::unique_lock guard(lock_);
  loop_thread_ = std::this_thread::get_id();
  for (;;) {
    wake_.wait(guard, [&] { return exit_code_ || !tasks_.empty(); });
    if (exit_code_) break;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    guard.unlock();
    task();
    // The task's captures die here, outside the lock, in case they post or quit themselves.
    task = nullptr;
    guard.lock();
  }
  ended_ = true;
  loop_thread_.reset();
  std::deque<Task> dropped;
  dropped.swap(tasks_);
  int code = *exit_code_;
  guard.unlock();
  return code;
}

bool TaskQueueLoop::on_loop_thread() const {
  std::lock_guard guard(lock_);
  return loop_thread_ == std::this_thread::get_id();
}

}  // namespace dornavik::shell
