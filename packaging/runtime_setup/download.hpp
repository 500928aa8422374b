#pragma once

#include <windows.h>

#include "outcome.hpp"

namespace dornavik::runtime_setup {

// Only an https address is fetched, and the whole download gets `limit_ms`: on an offline or
// captive network urlmon can wait without end, and the installation must not.
Outcome download(const wchar_t* address, const wchar_t* file, DWORD limit_ms);

// Whether `address` names the https scheme (case aside) with an authority after it.
bool is_https(const wchar_t* address);

}  // namespace dornavik::runtime_setup
