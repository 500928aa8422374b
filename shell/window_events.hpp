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
inline constexpr std::string_view kResize = "velqo://resize";
inline constexpr std::string_view kMove = "velqo://move";
inline constexpr std::string_view kCloseRequested = "velqo://close-requested";
inline constexpr std::string_view kDestroyed = "velqo://destroyed";
inline constexpr std::string_view kFocus = "velqo://focus";
inline constexpr std::string_view kBlur = "velqo://blur";
inline constexpr std::string_view kScaleChange = "velqo://scale-change";
inline constexpr std::string_view kDragEnter = "velqo://drag-enter";
inline constexpr std::string_view kDragOver = "velqo://drag-over";
inline constexpr std::string_view kDragDrop = "velqo://drag-drop";
inline constexpr std::string_view kDragLeave = "velqo://drag-leave";
inline constexpr std::string_view kThemeChanged = "velqo://theme-changed";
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
