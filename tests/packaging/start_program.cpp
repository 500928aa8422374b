// Starts an installed program the way the Start menu would and sees it to its end on a machine
// without a web view runtime: waits for the window it shows (the missing-runtime dialog), closes
// it as a user would, and reports what it saw and how the program ended.
//   start_program <program.exe>
// Output: "window=<title of the program's first window, or (none)>" and "exit=0x<exit code>".
//   start_program --hold <file> <ready file> <release file>
// Holds the file open as Windows holds a running program's image (others may read it, not write
// it), makes the ready file, and lets go once the release file exists.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK find_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

int hold(const wchar_t* file, const wchar_t* ready, const wchar_t* release) {
  HANDLE held = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 5;
  HANDLE made = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE) return 6;
  CloseHandle(made);
  while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  CloseHandle(held);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 5 && std::wstring(argv[1]) == L"--hold") return hold(argv[2], argv[3], argv[4]);
  if (argc != 2) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("start failed: %lu\n", GetLastError());
    return 3;
  }
  // A loaded machine may take long to show the first window: minutes, not a timed check.
  Search search{process.dwProcessId, nullptr};
  for (int attempt = 0; attempt < 3000 && search.found == nullptr; ++attempt) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(&find_window, reinterpret_cast<LPARAM>(&search));
  }
  wchar_t title[256] = L"(none)";
  if (search.found != nullptr) {
    GetWindowTextW(search.found, title, 256);
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, 300000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    std::printf("window=%ls\nexit=(still running)\n", title);
    return 4;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("window=%ls\nexit=0x%08lX\n", title, code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
