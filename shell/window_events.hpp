// The window events the shell emits. A page would receive one only through a listener it
// registered, and no page can register one under the program's permissions; so nothing here
// reaches a page, and in-process observers (tests, diagnostics) are the only audience.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::shell {

namespace window_event {
// Only the events a host reports today; Chromium's host sees no resize, move, focus, drag or
// theme change of its window (shell/linux/chromium/README.md).
inline constexpr std::string_view kDestroyed = "velqo://destroyed";
inline constexpr std::string_view kWindowCreated = "velqo://window-created";
inline constexpr std::string_view kWebviewCreated = "velqo://webview-created";
}  // namespace window_event

class WindowEvents {
 public:
  using Observer = std::function<void(std::string_view event, std::string_view window_label)>;

  void observe(Observer observer);
  void emit(std::string_view event, std::string_view window_label);

 private:
  std::mutex lock_;
  std::vector<Observer> observers_;
};

}  // namespace dornavik::shell
