#include "shell/fail_fast.hpp"

#include <unistd.h>

#include <cerrno>

#include <string>

namespace dornavik::shell {

void fail_fast(std::string_view report) {
  // One line whatever the report holds, so that a log reader sees the whole report together.
  std::string line(report);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // No destructors, no atexit handlers: the state that failed is not trusted to clean up.
  ::_exit(kFailFastExitCode);
}

}  // namespace dornavik::shell
