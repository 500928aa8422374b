// The program's registration with Windows for a restart after an update.
#pragma once

#include <windows.h>

namespace dornavik::shell::win32 {

using RegisterRestartFn = HRESULT(WINAPI*)(PCWSTR command_line, DWORD flags);

// Restart Manager brings back only a program registered for restart. An installer or a runtime
// update that frees the program's files closes it through Restart Manager, and it comes back;
// a crash, a hang and a reboot do not restart it, and a close by the user never does.
inline constexpr DWORD kRestartFlags = RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT;

// Registers through `register_restart` (RegisterApplicationRestart in the program), with no
// arguments: the program reads none. A refusal is only written to standard error: a program
// that does not come back after an update is no reason not to start.
void register_for_restart(RegisterRestartFn register_restart);

}  // namespace dornavik::shell::win32
