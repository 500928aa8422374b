#include "shell/linux/named_thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dornavik::shell::linux_platform {

namespace {

constexpr std::size_t kLinuxThreadNameBytes = 15;

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void name_current_thread(const std::string& name) {
  // The full name where the system takes it; otherwise as much of it as the system keeps.
  if (pthread_setname_np(pthread_self(), name.c_str()) == ERANGE) {
    static_cast<void>(
        pthread_setname_np(pthread_self(), name.substr(0, kLinuxThreadNameBytes).c_str()));
  }
}

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  name_current_thread(start->name);
  start->work();
  return nullptr;
}

std::string describe(int error) {
  return std::string{std::strerror(error)} + " (os error " + std::to_string(error) + ")";
}

}  // namespace

std::expected<void, std::string> run_on_named_thread(std::string_view name, std::size_t stack_size,
                                                     std::function<void()> work) {
  ThreadStart start{std::string{name}, std::move(work)};
  pthread_attr_t attr;
  if (int error = pthread_attr_init(&attr); error != 0) {
    return std::unexpected(describe(error));
  }
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attr, stack_size);
  if (error == 0) {
    error = pthread_create(&thread, &attr, thread_main, &start);
  }
  pthread_attr_destroy(&attr);
  if (error != 0) {
    return std::unexpected(describe(error));
  }
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(describe(joined));
  }
  return {};
}

}  // namespace dornavik::shell::linux_platform
