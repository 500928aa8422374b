#include "shell/fail_fast.hpp"

#include <windows.h>

#include "shell/log.hpp"

namespace dornavik::shell {

namespace {

// winnt.h's FAST_FAIL_FATAL_APP_EXIT: the program chose to end because it cannot go on.
constexpr unsigned kFastFailFatalAppExit = 7;

}  // namespace

void fail_fast(std::string_view report) {
  // One line whatever the report holds, so that a log reader sees the whole report together.
  log_line(report);
  // __fastfail: no handler, destructor or atexit function runs, and the system records the
  // code. mingw has no intrinsic for it; this is what the intrinsic compiles to.
  __asm__ volatile("int $0x29" : : "c"(kFastFailFatalAppExit) : "memory");
  // Systems before Windows 8 treat the interrupt as an access violation, which ends the
  // process as well; should anything return, end it anyway.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kFailFastExitCode));
  __builtin_unreachable();
}

}  // namespace dornavik::shell
