#include "shell/event_loop.hpp"

#include <utility>

namespace dornavik::shell {

void TaskQueue::run_oldest(std::unique_lock<std::mutex>& guard) {
  EventLoop::Task task = std::move(tasks.front());
  tasks.pop_front();
  guard.unlock();
  task();
  task = nullptr;
  guard.lock();
}

int TaskQueue::end(std::unique_lock<std::mutex>& guard) {
  ended = true;
  std::deque<EventLoop::Task> dropped;
  dropped.swap(tasks);
  int code = *exit_code;
  guard.unlock();
  return code;
}

void TaskQueueLoop::post(Task task) {
  {
    std::lock_guard guard(lock_);
    if (queue_.ended) return;
    queue_.tasks.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskQueueLoop::quit(int code) {
  {
    std::lock_guard guard(lock_);
    if (!queue_.exit_code) queue_.exit_code = code;
  }
  wake_.notify_one();
}

int TaskQueueLoop::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return queue_.exit_code || !queue_.tasks.empty(); });
    if (queue_.exit_code) break;
    queue_.run_oldest(guard);
  }
  return queue_.end(guard);
}

}  // namespace dornavik::shell
