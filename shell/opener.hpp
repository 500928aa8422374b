// Handing an address to the system, which opens it with the user's default program for it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace dornavik::shell {

class Opener {
 public:
  virtual ~Opener() = default;
  // Returns once the system has taken the request (or refused it); never waits for the opened
  // program. With `program`, that program is started with the address as its argument.
  virtual std::expected<void, Error> open(std::string_view address,
                                          std::optional<std::string_view> program) = 0;
};

}  // namespace dornavik::shell
