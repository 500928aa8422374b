#include "shell/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace dornavik::shell {

void log_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // One write for the whole line where the system allows it; stdio's buffer is not used, so a
  // line written just before a fail-fast end is not lost.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace dornavik::shell
