// What the WebView2 host's tests share: a loop on the test's thread that runs posted tasks, a
// main window, the main window's settings record, and a fixture that makes the web view over
// the fake runtime and checks that every reference it took was given back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fake_webview2.hpp"
#include "shell/win32/webview2/webview2_webview.hpp"

namespace dornavik::shell::webview2::test {

using shell::WebviewHandlers;
using shell::WindowSettings;
using shell::webview2::Webview2Webview;

// Tasks posted from any thread run on the window's thread when its messages are dispatched,
// as with the shell's loop.
class TestLoop {
 public:
  TestLoop() {
    WNDCLASSW type{};
    type.lpfnWndProc = &TestLoop::proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"DornavikTestLoop";
    RegisterClassW(&type);
    window_ = CreateWindowExW(0, L"DornavikTestLoop", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, this);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TestLoop() { DestroyWindow(window_); }

  shell::PostTask poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
      }
      PostMessageW(window_, WM_APP, 0, 0);
    };
  }
  // Dispatches what is waiting, tasks included.
  void drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit_code_ = static_cast<int>(message.wParam);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Runs until the thread is asked to quit; the code it was asked with.
  int run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
      auto* self = reinterpret_cast<TestLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self) self->run_tasks();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard guard(lock_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  HWND window_ = nullptr;
  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  int quit_code_ = -1;
};

inline HWND make_main_window() {
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"DornavikTestMain";
  RegisterClassW(&type);
  return CreateWindowExW(0, L"DornavikTestMain", L"Dornavik", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 640, 480, nullptr, nullptr, type.hInstance, nullptr);
}

inline WindowSettings main_settings() {
  WindowSettings settings;
  settings.label = "main";
  settings.title = "Dornavik";
  settings.window_class = "Velqo Window";
  settings.width = 1200;
  settings.height = 820;
  settings.min_size = std::pair(380.0, 600.0);
  settings.start_address = "https://dornavik.example/app.html";
  settings.additional_browser_arguments =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";
  settings.data_folder = std::wstring(L"C:\\users\\test\\AppData\\Local\\app.dornavik.masaustu");
  settings.scripts = {"window.first = 1;", "window.second = 2;"};
  return settings;
}

// The origin of the page's requests, which the runtime's requests normally carry.
inline const std::pair<std::wstring, std::wstring> kPageOrigin{L"Origin",
                                                               L"https://dornavik.example"};

class Webview2HostTest : public ::testing::Test {
 protected:
  // As the program's platform does on its window thread before any window: the runtime check
  // watches the thread's apartment, then the thread is made an STA with OLE.
  void SetUp() override {
    fake::watch_apartment();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  }
  void TearDown() override {
    webview_.reset();
    if (parent_ && IsWindow(parent_)) DestroyWindow(parent_);
    loop_.drain();
    record_->forget_handlers();
    // Every reference the host took is given back, and none twice.
    EXPECT_EQ(record_->live.load(), 0);
    EXPECT_FALSE(record_->over_released.load());
    // The runtime's contract: every call on the thread that made the object, no page loaded
    // before its document scripts were in place, no matched request sent on to the network.
    EXPECT_EQ(record_->refused, std::vector<std::string>{});
    EXPECT_EQ(record_->pages_without_scripts, std::vector<std::string>{});
    EXPECT_EQ(record_->escaped, std::vector<std::string>{});
    // No page is left on the runtime's error page after its renderer ended.
    EXPECT_FALSE(record_->error_page);
    // Nothing reaches the system's handlers but through the program's opener.
    EXPECT_EQ(record_->launched, std::vector<std::string>{});
    OleUninitialize();
  }

  std::shared_ptr<Webview2Webview> create(WebviewHandlers handlers = {},
                                          WindowSettings settings = main_settings()) {
    parent_ = make_main_window();
    EXPECT_NE(parent_, nullptr) << "no window: Wine needs a display driver (null or X)";
    if (!parent_) return nullptr;
    auto made = Webview2Webview::create(parent_, settings, std::move(handlers), loop_.poster(),
                                        fake::environment_factory(record_));
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
    webview_ = made ? *made : nullptr;
    return webview_;
  }

  TestLoop loop_;
  std::shared_ptr<fake::Record> record_ = std::make_shared<fake::Record>();
  HWND parent_ = nullptr;
  std::shared_ptr<Webview2Webview> webview_;
};

}  // namespace dornavik::shell::webview2::test
