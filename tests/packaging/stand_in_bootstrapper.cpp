// Stands in for the WebView2 runtime's bootstrapper: appends the arguments it was run with, one
// run a line, to the file DORNAVIK_STAND_IN_LOG names, and ends with DORNAVIK_STAND_IN_EXIT (0
// if unset), so a test sees whether the installer ran it, how, and what a failure does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int main() {
  const wchar_t* line = GetCommandLineW();
  // The program's own name, quoted or not, then the arguments.
  if (*line == L'"') {
    line = std::wcschr(line + 1, L'"');
    line = line == nullptr ? L"" : line + 1;
  } else {
    while (*line != L'\0' && *line != L' ') ++line;
  }
  while (*line == L' ') ++line;
  wchar_t log[MAX_PATH];
  if (GetEnvironmentVariableW(L"DORNAVIK_STAND_IN_LOG", log, MAX_PATH) - 1 >= MAX_PATH - 1)
    return 90;
  FILE* out = _wfopen(log, L"ab");
  if (out == nullptr) return 91;
  std::fprintf(out, "%ls\n", line);
  std::fclose(out);
  const char* code = std::getenv("DORNAVIK_STAND_IN_EXIT");
  return code == nullptr ? 0 : std::atoi(code);
}
