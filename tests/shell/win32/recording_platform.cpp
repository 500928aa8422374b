// The platform of a test build of a program: the program's own Win32 platform and WebView2 host,
// with a task dialog that records what it is given. Linked ahead of the shell's libraries, it takes
// the place of their make_platform.
#include "shell/win32/webview2/webview2_host.hpp"
#include "shell/win32/win32_platform.hpp"
#include "tests/shell/win32/recording_task_dialog.hpp"

namespace dornavik::shell {

std::unique_ptr<Platform> make_platform() {
  win32::PlatformParts parts;
  parts.make_host = &webview2::make_webview2_host;
  parts.task_dialog = &win32::testing::recording_task_dialog;
  return win32::make_win32_platform(std::move(parts));
}

}  // namespace dornavik::shell
