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
  std::unique_ptr<MessageLoop> loop(new MessageLoop(window));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
  return loop;
}

MessageLoop::MessageLoop(HWND window) : window_(window) {}

MessageLoop::~MessageLoop() {
  {
    std::lock_guard guard(lock_);
    queue_.ended = true;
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
    if (queue_.ended) return;
    queue_.tasks.push_back(std::move(task));
  }
  // One wake message a task: a lost one would be a task never run, and extra ones find the
  // queue empty. The window lives as long as the loop, so the handle is valid here.
  PostMessageW(window_.get(), kWake, 0, 0);
}

void MessageLoop::quit(int code) {
  {
    std::lock_guard guard(lock_);
    if (queue_.exit_code) return;
    queue_.exit_code = code;
  }
  PostMessageW(window_.get(), kWake, 0, 0);
}

void MessageLoop::run_posted_tasks() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (queue_.exit_code) {
      // Ends GetMessageW in run(); the tasks still queued are dropped there.
      PostQuitMessage(*queue_.exit_code);
      return;
    }
    if (queue_.tasks.empty()) return;
    queue_.run_oldest(guard);
  }
}

int MessageLoop::run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::unique_lock guard(lock_);
  // A WM_QUIT that no quit() asked for (another part of the thread posted it) ends the loop too.
  if (!queue_.exit_code) queue_.exit_code = static_cast<int>(message.wParam);
  return queue_.end(guard);
}

}  // namespace dornavik::shell::win32
