#include "shell/log.hpp"

#include <windows.h>

#include <string>

namespace dornavik::shell {

void log_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // A windowed program has a standard error stream only when its starter gave it one.
  HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
  if (error_stream == nullptr || error_stream == INVALID_HANDLE_VALUE) return;
  // One write call for the whole line keeps lines from several threads apart; a short write is
  // continued, and a failed one loses the line.
  const char* data = line.data();
  DWORD left = static_cast<DWORD>(line.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(error_stream, data, left, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

}  // namespace dornavik::shell
