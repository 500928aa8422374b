// Strings as WebView2 hands them out and takes them back: UTF-16, allocated with CoTaskMemAlloc.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::webview2 {

// Takes a string that a WebView2 getter handed out: converts it and frees it. Null gives "".
std::string take_co_string(LPWSTR text);

// A copy the caller of a getter owns, as COM getters hand out strings; null when out of memory.
LPWSTR co_string(std::wstring_view text);

}  // namespace dornavik::shell::webview2
