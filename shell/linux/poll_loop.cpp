#include "shell/linux/poll_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "shell/fail_fast.hpp"

namespace dornavik::shell::linux_platform {

PollLoop::PollLoop() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Without it no post could ever wake the loop; only a process out of descriptors gets here.
  if (wake_fd_ < 0) fail_fast(std::string("cannot make the event loop: ") + std::strerror(errno));
}

PollLoop::~PollLoop() {
  ::close(wake_fd_);
}

void PollLoop::wake() {
  std::uint64_t one = 1;
  // A full counter still wakes the loop; nothing else can go wrong with an eventfd.
  (void)::write(wake_fd_, &one, sizeof one);
}

void PollLoop::post(Task task) {
  bool asleep;
  {
    std::lock_guard guard(lock_);
    if (queue_.ended) return;
    queue_.tasks.push_back(std::move(task));
    asleep = std::exchange(asleep_, false);
  }
  if (asleep) wake();
}

void PollLoop::quit(int code) {
  bool asleep;
  {
    std::lock_guard guard(lock_);
    if (!queue_.exit_code) queue_.exit_code = code;
    asleep = std::exchange(asleep_, false);
  }
  if (asleep) wake();
}

void PollLoop::watch(int fd, Readable readable) {
  bool asleep;
  {
    std::lock_guard guard(lock_);
    watches_.push_back(Watch{fd, std::make_shared<Readable>(std::move(readable))});
    asleep = std::exchange(asleep_, false);
  }
  // The loop asleep waits on the descriptors it had; woken, it waits on this one too.
  if (asleep) wake();
}

int PollLoop::run() {
  std::unique_lock guard(lock_);
  loop_thread_ = std::this_thread::get_id();
  while (!queue_.exit_code) {
    wait_for_input(guard, queue_.tasks.empty());
    // The tasks queued by now; those they post wait for the next look at the descriptors.
    for (std::size_t batch = queue_.tasks.size(); batch > 0 && !queue_.exit_code; --batch) {
      queue_.run_oldest(guard);
    }
  }
  loop_thread_.reset();
  return queue_.end(guard);
}

void PollLoop::wait_for_input(std::unique_lock<std::mutex>& guard, bool block) {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Readable>> readers;
  fds.reserve(watches_.size() + 1);
  readers.reserve(watches_.size());
  fds.push_back(pollfd{.fd = wake_fd_, .events = POLLIN, .revents = 0});
  for (const auto& watch : watches_) {
    fds.push_back(pollfd{.fd = watch.fd, .events = POLLIN, .revents = 0});
    readers.push_back(watch.readable);
  }
  asleep_ = block;
  guard.unlock();
  int ready = ::poll(fds.data(), fds.size(), block ? -1 : 0);
  if (ready > 0 && fds[0].revents != 0) {
    std::uint64_t count;
    (void)::read(wake_fd_, &count, sizeof count);
  }
  guard.lock();
  asleep_ = false;
  if (ready <= 0) return;
  for (std::size_t i = 1; i < fds.size() && !queue_.exit_code; ++i) {
    if (fds[i].revents == 0) continue;
    const auto& reader = readers[i - 1];
    guard.unlock();
    bool keep = (*reader)();
    guard.lock();
    if (!keep) std::erase_if(watches_, [&](const Watch& w) { return w.readable == reader; });
  }
}

bool PollLoop::reads_elsewhere() const {
  std::lock_guard guard(lock_);
  return loop_thread_ && *loop_thread_ != std::this_thread::get_id();
}

}  // namespace dornavik::shell::linux_platform
