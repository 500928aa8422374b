#include "shell/window_manager.hpp"

#include <cstdint>

#include "shell/label_characters.hpp"
#include "url/utf8.hpp"

namespace dornavik::shell {

bool is_valid_label(std::string_view label) {
  // Ill-formed UTF-8 holds no character to test.
  if (!url::detail::is_valid_utf8(label)) return false;
  for (std::size_t i = 0; i < label.size();) {
    const auto lead = static_cast<std::uint8_t>(label[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<std::uint8_t>(label[i + k]) & 0x3F);
    }
    i += length;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

std::expected<void, Error> WindowManager::reserve(std::string_view label) {
  if (!is_valid_label(label)) {
    return std::unexpected(
        Error{"Window label must include only alphanumeric characters, `-`, "
              "`/`, `:` and `_`."});
  }
  std::lock_guard guard(lock_);
  if (windows_.contains(label)) {
    return std::unexpected(
        Error{"a window with label `" + std::string(label) + "` already exists"});
  }
  windows_.emplace(std::string(label), nullptr);
  return {};
}

void WindowManager::release(std::string_view label) {
  std::lock_guard guard(lock_);
  auto it = windows_.find(label);
  if (it != windows_.end() && !it->second) windows_.erase(it);
}

void WindowManager::insert(std::shared_ptr<Window> window) {
  std::lock_guard guard(lock_);
  windows_.insert_or_assign(std::string(window->label()), std::move(window));
}

bool WindowManager::remove(std::string_view label) {
  std::shared_ptr<Window> gone;  // released outside the lock
  std::lock_guard guard(lock_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  gone = std::move(it->second);
  windows_.erase(it);
  return windows_.empty();
}

std::shared_ptr<Window> WindowManager::find(std::string_view label) const {
  std::lock_guard guard(lock_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::size_t WindowManager::size() const {
  std::lock_guard guard(lock_);
  return windows_.size();
}

}  // namespace dornavik::shell
