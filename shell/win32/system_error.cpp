#include "shell/win32/system_error.hpp"

#include <cstdio>
#include <string_view>

#include "shell/win32/owned.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Owned<HLOCAL, &LocalFree> owned(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  return to_utf8(text);
}

}  // namespace

std::string describe_error(DWORD code) {
  std::string text = system_text(code);
  std::string suffix = "(os error " + std::to_string(code) + ")";
  return text.empty() ? suffix : text + " " + suffix;
}

std::string describe_hresult(HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  std::string text = system_text(static_cast<DWORD>(result));
  return text.empty() ? std::string(hex) : text + " (" + hex + ")";
}

}  // namespace dornavik::shell::win32
