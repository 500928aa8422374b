#include "shell/log.hpp"

#include <string>

#include "shell/standard_error.hpp"

namespace dornavik::shell {

void log_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  write_standard_error(line);
}

}  // namespace dornavik::shell
