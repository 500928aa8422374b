// Naming the calling thread, for debuggers and crash reports; systems before Windows 10 1607
// keep threads unnamed.
#pragma once

#include <string_view>

namespace dornavik::shell::win32 {

void name_this_thread(std::wstring_view name);

}  // namespace dornavik::shell::win32
