#include "tests/shell/win32/recording_task_dialog.hpp"

#include <string>

#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32::testing {

namespace {

void write_line(const std::string& key, const std::string& value) {
  // Line breaks inside a value are written as \n, so each field stays on one line.
  std::string line = key + "=";
  for (char c : value) {
    if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  line += '\n';
  HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (error_stream != nullptr && error_stream != INVALID_HANDLE_VALUE) {
    WriteFile(error_stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

std::string text(PCWSTR value) {
  if (value == nullptr) return "(none)";
  if (IS_INTRESOURCE(value)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(value));
  return to_utf8(value);
}

BOOL CALLBACK count_window(HWND window, LPARAM count) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

}  // namespace

HRESULT WINAPI recording_task_dialog(const TASKDIALOGCONFIG* config, int* button, int*, BOOL*) {
  int windows = 0;
  EnumWindows(&count_window, reinterpret_cast<LPARAM>(&windows));
  write_line("windows", std::to_string(windows));
  write_line("size", config->cbSize == sizeof(TASKDIALOGCONFIG) ? "full" : "wrong");
  write_line("owner", config->hwndParent == nullptr ? "(none)" : "a window");
  write_line("flags", std::to_string(config->dwFlags));
  write_line("buttons", std::to_string(config->dwCommonButtons));
  write_line("title", text(config->pszWindowTitle));
  write_line("icon", text(config->pszMainIcon));
  write_line("instruction", text(config->pszMainInstruction));
  write_line("content", text(config->pszContent));

  // The user clicks the link the content carries, then OK.
  const std::wstring content = config->pszContent ? config->pszContent : L"";
  const auto start = content.find(L"href=\"");
  if (start != std::wstring::npos && config->pfCallback != nullptr) {
    const auto begin = start + 6;
    const std::wstring href = content.substr(begin, content.find(L'"', begin) - begin);
    const HRESULT kept =
        config->pfCallback(nullptr, TDN_HYPERLINK_CLICKED, 0,
                           reinterpret_cast<LPARAM>(href.c_str()), config->lpCallbackData);
    write_line("link answer", kept == S_OK ? "S_OK" : "other");
  }
  if (button != nullptr) *button = IDOK;
  return S_OK;
}

}  // namespace dornavik::shell::win32::testing
