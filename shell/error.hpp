// The one error value of the application shell: a description a person can read, and the
// system's error number where the system gave one.
#pragma once

#include <string>

namespace dornavik::shell {

struct Error {
  std::string message;
  int code = 0;  // the system's error number; 0 where the error is not the system's
};

}  // namespace dornavik::shell
