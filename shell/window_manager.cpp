#include "shell/window_manager.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace dornavik::shell {

namespace {

bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_valid_label(std::string_view label) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
  const auto length = static_cast<std::int32_t>(label.size());
  if (static_cast<std::size_t>(length) != label.size()) return false;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8: no character to test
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
