#include "shell/win32/webview2/webview2_text.hpp"

#include <objbase.h>

#include <cstring>

namespace dornavik::shell::webview2 {

using win32::to_utf8;

std::string take_co_string(LPWSTR text) {
  if (!text) return {};
  std::string narrow = to_utf8(text);
  CoTaskMemFree(text);
  return narrow;
}

LPWSTR co_string(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace dornavik::shell::webview2
