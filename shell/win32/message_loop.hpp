// The Win32 event loop: the thread's message loop, woken for posted tasks through a message-only
// window, so tasks and window messages are served by the one loop in the order they arrive.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>

#include "shell/event_loop.hpp"
#include "shell/host.hpp"
#include "shell/win32/owned.hpp"

namespace dornavik::shell::win32 {

class MessageLoop final : public EventLoop {
 public:
  // On the thread that will run the loop; nullptr when the system gives no window for it.
  static std::unique_ptr<MessageLoop> create();
  ~MessageLoop() override;

  void post(Task task) override;
  void quit(int code) override;
  int run() override;

 private:
  explicit MessageLoop(HWND window);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_posted_tasks();

  OwnedWindow window_;

  mutable std::mutex lock_;
  TaskQueue queue_;
};

}  // namespace dornavik::shell::win32
