// An opener that records every address handed to it and answers with a chosen outcome.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/opener.hpp"

namespace dornavik::test_support {

class RecordingOpener : public shell::Opener {
 public:
  explicit RecordingOpener(bool fail = false) : fail_(fail) {}

  std::expected<void, shell::Error> open(std::string_view address,
                                         std::optional<std::string_view> program) override {
    opened.emplace_back(address);
    with_program = with_program || program.has_value();
    if (fail_) {
      return std::unexpected(shell::Error{.message = "no program for this address", .code = 2});
    }
    return {};
  }

  std::vector<std::string> opened;
  bool with_program = false;

 private:
  bool fail_;
};

}  // namespace dornavik::test_support
