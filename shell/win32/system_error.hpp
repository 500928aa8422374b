// The system's own words for an error code, for reports and error values.
#pragma once

#include <windows.h>

#include <string>

namespace dornavik::shell::win32 {

// "<system text> (os error <code>)"; the code alone when the system has no text for it.
std::string describe_error(DWORD code);
// The same for an HRESULT, in hexadecimal.
std::string describe_hresult(HRESULT result);

}  // namespace dornavik::shell::win32
