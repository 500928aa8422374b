// The platform of the Windows program. A test build of the program links its own make_platform
// ahead of this one, so the linker never pulls this object in there.
#include <windows.h>

#include <commctrl.h>

#include "shell/win32/webview2/webview2_host.hpp"
#include "shell/win32/win32_platform.hpp"

namespace dornavik::shell {

std::unique_ptr<Platform> make_platform() {
  return win32::make_win32_platform(
      win32::PlatformParts{&webview2::make_webview2_host, &TaskDialogIndirect});
}

}  // namespace dornavik::shell
