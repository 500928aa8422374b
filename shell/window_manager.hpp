// The windows of the application, each with one web view of the same label, found by label.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/host.hpp"

namespace dornavik::shell {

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
