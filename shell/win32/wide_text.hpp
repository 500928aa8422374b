// UTF-8, the program's text, to and from UTF-16, the system's.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::shell::win32 {

// Ill-formed UTF-8 becomes U+FFFD, as the system converts it.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace dornavik::shell::win32
