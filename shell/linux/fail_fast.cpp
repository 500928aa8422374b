#include "shell/fail_fast.hpp"

#include <unistd.h>

#include "shell/log.hpp"

namespace dornavik::shell {

void fail_fast(std::string_view report) {
  // One line whatever the report holds, so that a log reader sees the whole report together.
  log_line(report);
  // No destructors, no atexit handlers: the state that failed is not trusted to clean up.
  ::_exit(kFailFastExitCode);
}

}  // namespace dornavik::shell
