// A windowed program for the tests that need a process of their own, built like the real one
// (GUI subsystem, the same resources and link settings) over the same platform.
//   probe fail-fast <report>     ends through fail-fast with the report
//   probe missing-runtime        the start-up path without a runtime: check, tell, end
//   probe open <address>         hands the address to the system opener; exit code 0 if taken
//   probe mta-loop               makes the platform's loop on a multi-threaded apartment
//   probe wait [ready file]      waits until ended: keeps Wine's own services up between tests;
//                                makes the file once they run
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/build_window.hpp"
#include "shell/fail_fast.hpp"
#include "shell/host.hpp"
#include "shell/win32/wide_text.hpp"

namespace {

using namespace dornavik::shell;

std::vector<std::string> arguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; list != nullptr && i < count; ++i) out.push_back(win32::to_utf8(list[i]));
  LocalFree(list);
  return out;
}

}  // namespace

int main() {
  const auto args = arguments();
  if (args.empty()) return 2;
  if (args[0] == "wait") {
    // Wine starts its desktop process for the first window of a session; made here, it is this
    // process's child and holds none of a test's output streams open.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return 4;
    // With the window made, the desktop runs: whoever starts the tests may go on.
    if (args.size() == 2) {
      HANDLE ready = CreateFileW(win32::to_wide(args[1]).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (ready == INVALID_HANDLE_VALUE) return 5;
      CloseHandle(ready);
    }
    Sleep(INFINITE);
  }
  auto platform = make_platform();
  if (args[0] == "fail-fast" && args.size() == 2) fail_fast(args[1]);
  if (args[0] == "missing-runtime") {
    // As the shell does when the main window's web view is to be made.
    if (platform->check_webview_runtime().found) return 3;
    platform->report_missing_runtime();
    fail_fast(std::string("Failed to setup app: error encountered during setup hook: ") +
              std::string(kRuntimeMissingError));
  }
  if (args[0] == "mta-loop") {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
    return platform->make_loop_and_host() ? 0 : 4;
  }
  if (args[0] == "open" && args.size() == 2) {
    return platform->make_opener()->open(args[1], std::nullopt) ? 0 : 1;
  }
  return 2;
}
