// The one error value of the application shell: a description a person can read.
#pragma once

#include <string>

namespace dornavik::shell {

struct Error {
  std::string message;
};

}  // namespace dornavik::shell
