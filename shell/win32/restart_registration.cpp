#include "shell/win32/restart_registration.hpp"

#include "shell/log.hpp"
#include "shell/win32/system_error.hpp"

namespace dornavik::shell::win32 {

void register_for_restart(RegisterRestartFn register_restart) {
  if (register_restart == nullptr) return;
  if (HRESULT registered = register_restart(nullptr, kRestartFlags); FAILED(registered))
    log_line("cannot register for a restart after an update: " + describe_hresult(registered));
}

}  // namespace dornavik::shell::win32
