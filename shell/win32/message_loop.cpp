#include "shell/win32/message_loop.hpp"

#include <utility>

namespace dornavik::shell::win32 {

namespace {

constexpr wchar_t kWakeClass[] = L"Dornavik Loop Wake";
// Sent to the wake window: tasks are waiting, or quit was asked for.
constexpr UINT kWake = WM_APP + 1;

ATOM register_wake_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWakeClass;
  return RegisterClassExW(&window_class);
}

}  // namespace

std::unique_ptr<MessageLoop> MessageLoop::create() {
  static const ATOM wake_class = register_wake_class(&window_procedure);
  if (wake_class == 0) return nullptr;
  HWND window = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  std::unique_ptr<MessageLoop> loop(new MessageLoop(GetCurrentThreadId(), window));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
  return loop;
}

MessageLoop::MessageLoop(DWORD thread, HWND window) : thread_(thread), window_(window) {}

MessageLoop::~MessageLoop() {
  {
    std::lock_guard guard(lock_);
    ended_ = true;
  }
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK MessageLoop::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == kWake) {
    if (auto* loop = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      loop->run_posted_tasks();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void MessageLoop::post(Task task) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    tasks_.push_back(std::move(task));
  }
  // One wake message a task: a lost one would be a task never run, and extra ones find the
  // queue empty. The window lives as long as the loop, so the handle is valid here.
  PostMessageW(window_.get(), kWake, 0, 0);
}

void MessageLoop::quit(int code) {
  {
    std::lock_guard guard(lock_);
    if (exit_code_) return;
    exit_code_ = code;
  }
  PostMessageW(window_.get(), kWake, 0, 0);
}

void MessageLoop::run_posted_tasks() {
  for (;;) {
    Task task;
    {
      std::lock_guard guard(lock_);
      if (exit_code_) {
        // Ends GetMessageW in run(); the tasks still queued are dropped there.
        PostQuitMessage(*exit_code_);
        return;
      }
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    // The task's captures die here, outside the lock, in case they post or quit themselves.
    task = nullptr;
  }
}

int MessageLoop::run() {
  {
    std::lock_guard guard(lock_);
    running_ = true;
  }
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::deque<Task> dropped;
  int code = 0;
  {
    std::lock_guard guard(lock_);
    running_ = false;
    ended_ = true;
    dropped.swap(tasks_);
    code = exit_code_.value_or(static_cast<int>(message.wParam));
  }
  return code;
}

bool MessageLoop::on_loop_thread() const {
  std::lock_guard guard(lock_);
  return running_ && GetCurrentThreadId() == thread_;
}

}  // namespace dornavik::shell::win32
