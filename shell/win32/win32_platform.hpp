// The Win32 platform: the system's side of everything the shell asks of a platform.
#pragma once

#include <functional>
#include <memory>

#include "shell/host.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/restart_registration.hpp"

namespace dornavik::shell::win32 {

using HostFactory = std::function<std::unique_ptr<Host>(PostTask post)>;

struct PlatformParts {
  // The web view host; the WebView2 host in the program.
  HostFactory make_host;
  // TaskDialogIndirect in the program; a recording stand-in in tests.
  TaskDialogFn task_dialog = nullptr;
  // RegisterApplicationRestart in the program; a recording stand-in in tests.
  RegisterRestartFn register_restart = &RegisterApplicationRestart;
};

std::unique_ptr<Platform> make_win32_platform(PlatformParts parts);

}  // namespace dornavik::shell::win32
