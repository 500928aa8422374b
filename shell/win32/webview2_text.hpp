// Text between the shell (UTF-8) and WebView2 (UTF-16, strings it allocates with CoTaskMemAlloc).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dornavik::shell::win32 {

std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);

// Takes a string that a WebView2 getter handed out: converts it and frees it. Null gives "".
std::string take_co_string(LPWSTR text);

// A copy the caller of a getter owns, as COM getters hand out strings; null when out of memory.
LPWSTR co_string(std::wstring_view text);

}  // namespace dornavik::shell::win32
