// The windows of the application, each with one web view of the same label, found by label.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "shell/error.hpp"

namespace dornavik::shell {

// A native window with its web view, as a host made it.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  virtual std::shared_ptr<bridge::WebviewPort> webview() = 0;
  // Asks the window to close; the host reports the close when it has happened.
  virtual void close() = 0;
};

// Every character a letter or digit (Unicode included) or one of "-", "/", ":" and "_".
bool is_valid_label(std::string_view label);

class WindowManager {
 public:
  // Refuses an invalid label and one already in use (also one whose window is being built).
  std::expected<void, Error> reserve(std::string_view label);
  void release(std::string_view label);
  // Fills a reserved label.
  void insert(std::shared_ptr<Window> window);
  // Forgets the window; true when it was the last one.
  bool remove(std::string_view label);

  std::shared_ptr<Window> find(std::string_view label) const;
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;  // null while reserved
};

}  // namespace dornavik::shell
